// An owned services mutex, and scoped locking of one.
#pragma once

#include "platform/services/os.h"

#include <utility>

// It starts empty, because making a services mutex can fail.
class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    ~Mutex() { Destroy(); }

    [[nodiscard]] ZOLSRV_ERROR Create() { return ZOLSRVCreateMutex(&m_hMutex); }

    // For owners that report a failed destruction.
    ZOLSRV_ERROR Destroy() { return m_hMutex ? ZOLSRVDestroyMutex(std::exchange(m_hMutex, nullptr)) : ZOLSRV_OK; }

    void Lock() const { ZOLSRVLockMutex(m_hMutex); }
    void Unlock() const { ZOLSRVUnlockMutex(m_hMutex); }
    operator ZOLSRV_MUTEX() const { return m_hMutex; }

private:
    ZOLSRV_MUTEX m_hMutex = nullptr;
};

class [[nodiscard]] ScopedLock {
public:
    ScopedLock() = default;
    explicit ScopedLock(ZOLSRV_MUTEX hMutex) : m_hMutex(hMutex) { ZOLSRVLockMutex(hMutex); }
    ScopedLock(ScopedLock&& other) noexcept : m_hMutex(std::exchange(other.m_hMutex, nullptr)) {}
    ~ScopedLock() { Unlock(); }

    ScopedLock& operator=(ScopedLock&& other) noexcept
    {
        Unlock();
        m_hMutex = std::exchange(other.m_hMutex, nullptr);
        return *this;
    }

    // Takes over a mutex that the thread already holds.
    static ScopedLock Adopt(ZOLSRV_MUTEX hMutex)
    {
        ScopedLock lock;
        lock.m_hMutex = hMutex;
        return lock;
    }

    void Unlock()
    {
        if (m_hMutex)
            ZOLSRVUnlockMutex(std::exchange(m_hMutex, nullptr));
    }

    bool IsHeld() const { return m_hMutex != nullptr; }

private:
    ZOLSRV_MUTEX m_hMutex = nullptr;
};

// Lets go of a held mutex for the length of a scope.
class [[nodiscard]] ScopedUnlock {
public:
    explicit ScopedUnlock(ZOLSRV_MUTEX hMutex) : m_hMutex(hMutex) { ZOLSRVUnlockMutex(hMutex); }
    ScopedUnlock(const ScopedUnlock&) = delete;
    ScopedUnlock& operator=(const ScopedUnlock&) = delete;
    ~ScopedUnlock() { ZOLSRVLockMutex(m_hMutex); }

private:
    ZOLSRV_MUTEX m_hMutex;
};
