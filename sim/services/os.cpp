/*
 * Supplies mutexes, atomic counters, a clock, process facts and library loading on top of the C++
 * and POSIX libraries. The mutexes track their holder, so that a wrong lock or unlock is reported
 * instead of hanging or corrupting the lock. The clock is the steady clock plus an offset that
 * tests can push forward.
 */
#include "platform/services/os.h"

#include "common/services/host_memory.h"
#include "sim/services/control.h"
#include "sim/services/faults.h"
#include "sim/services/immortal.h"

#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <mutex>
#include <new>
#include <thread>
#include <unistd.h>

using namespace sim;

struct ZOLSRVMutex {
    std::mutex mutex;
    std::atomic<const void*> pvHolder{};
    uint32_t uExtraLocks = 0; // a second lock is reported and then survived, so that the test can end
};

namespace {

std::atomic<uint64_t> g_uClockOffset;

const void* ThisThread()
{
    // Differs between threads that are alive at the same time and is not null, so null can stand
    // for no holder.
    return __builtin_thread_pointer();
}

// Relaxed order is enough: only this thread stores its own pointer, and it sees its own writes.
// Any other value, however old, just means no.
bool IsHeldByThisThread(const ZOLSRVMutex& mutex)
{
    return mutex.pvHolder.load(std::memory_order_relaxed) == ThisThread();
}

// The platform's libraries are installed side by side.
std::string SiblingLibrary(const char* pszName)
{
    Dl_info info{};
    dladdr(&g_uClockOffset, &info);
    const std::string ownPath = info.dli_fname ? info.dli_fname : "";
    // "/opt/lib/libsim.so" gives "/opt/lib/" plus the name. Without a slash, rfind returns npos,
    // adding 1 gives 0, and the bare name is left.
    return ownPath.substr(0, ownPath.rfind('/') + 1) + pszName;
}

} // namespace

ZOLSRV_ERROR ZOLSRVCreateMutex(ZOLSRV_MUTEX* phMutex)
{
    if (const ZOLSRV_ERROR eError = InjectedError(__func__))
        return eError;
    *phMutex = new (std::nothrow) ZOLSRVMutex;
    if (!*phMutex)
        return ZOLSRV_ERROR_OUT_OF_MEMORY;
    CountLive(Counted::Mutex, 1);
    return ZOLSRV_OK;
}

ZOLSRV_ERROR ZOLSRVDestroyMutex(ZOLSRV_MUTEX hMutex)
{
    if (!hMutex || hMutex->pvHolder.load(std::memory_order_relaxed)) {
        ReportFault("%s: the mutex is %s", __func__, hMutex ? "held" : "null");
        return ZOLSRV_ERROR_INVALID_PARAMS;
    }
    delete hMutex;
    CountLive(Counted::Mutex, -1);
    return InjectedErrorIfNamed(__func__);
}

void ZOLSRVLockMutex(ZOLSRV_MUTEX hMutex) noexcept
{
    if (IsHeldByThisThread(*hMutex)) [[unlikely]] {
        // Nothing is locked again, only counted, so the matching unlock lowers the count and the
        // one after it releases the mutex.
        ++hMutex->uExtraLocks;
        return ReportFault("%s: the thread already holds the mutex", __func__);
    }
    hMutex->mutex.lock();
    hMutex->pvHolder.store(ThisThread(), std::memory_order_relaxed);
}

void ZOLSRVUnlockMutex(ZOLSRV_MUTEX hMutex) noexcept
{
    if (!IsHeldByThisThread(*hMutex)) [[unlikely]]
        return ReportFault("%s: the thread does not hold the mutex", __func__);
    if (hMutex->uExtraLocks > 0) [[unlikely]] {
        --hMutex->uExtraLocks;
        return;
    }
    // The holder is cleared before the mutex is let go; afterwards the store could wipe out the
    // entry of the next holder.
    hMutex->pvHolder.store(nullptr, std::memory_order_relaxed);
    hMutex->mutex.unlock();
}

void ZOLSRVLockProcessGlobalMutex() noexcept
{
    // Both global calls reach the same object, as Immortal keeps one instance per type. It is not
    // counted as a live mutex.
    ZOLSRVLockMutex(&Immortal<ZOLSRVMutex>());
}

void ZOLSRVUnlockProcessGlobalMutex() noexcept
{
    ZOLSRVUnlockMutex(&Immortal<ZOLSRVMutex>());
}

int32_t ZOLSRVAtomicIncrement(int32_t* piCounter)
{
    return ++std::atomic_ref(*piCounter);
}

int32_t ZOLSRVAtomicDecrement(int32_t* piCounter)
{
    return --std::atomic_ref(*piCounter);
}

void sim::AdvanceClock(uint64_t uMicroseconds)
{
    // Moves the clock forward without sleeping. ZOLSRVWaitus() is not affected and really sleeps.
    g_uClockOffset += uMicroseconds;
}

uint64_t ZOLSRVClockus64()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) + g_uClockOffset;
}

uint32_t ZOLSRVClockus()
{
    // Keeps the low 32 bits, so it wraps about every 71.6 minutes; compare times by unsigned
    // subtraction.
    return static_cast<uint32_t>(ZOLSRVClockus64());
}

void ZOLSRVWaitus(uint32_t uMicroseconds)
{
    std::this_thread::sleep_for(std::chrono::microseconds(uMicroseconds));
}

uint32_t ZOLSRVGetCurrentProcessID()
{
    return static_cast<uint32_t>(getpid());
}

uint32_t ZOLSRVGetCurrentThreadID()
{
    return static_cast<uint32_t>(gettid());
}

size_t ZOLSRVGetOSPageSize()
{
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

void* ZOLSRVLoadLibrary(const char* pszName)
{
    if (InjectedError(__func__))
        return nullptr;
    // A library of that name which the program has loaded already wins.
    if (void* hLoaded = dlopen(pszName, RTLD_NOW | RTLD_NOLOAD))
        return hLoaded;
    void* hLibrary = nullptr;
    // Building the path allocates. If that fails, hLibrary stays null, which the caller sees as a
    // library that did not load.
    std::ignore = TryAllocating([&] { hLibrary = dlopen(SiblingLibrary(pszName).c_str(), RTLD_NOW); });
    return hLibrary;
}

ZOLSRV_ERROR ZOLSRVUnloadLibrary(void* hLibrary)
{
    return dlclose(hLibrary) == 0 ? InjectedErrorIfNamed(__func__) : ZOLSRV_ERROR_INVALID_PARAMS;
}

ZOLSRV_ERROR ZOLSRVGetLibFuncAddr(void* hLibrary, const char* pszName, void** ppvFunction)
{
    *ppvFunction = InjectedError(__func__) ? nullptr : dlsym(hLibrary, pszName);
    // A missing symbol and an injected error give the same answer, with *ppvFunction null in both
    // cases.
    return *ppvFunction ? ZOLSRV_OK : ZOLSRV_ERROR_NOT_SUPPORTED;
}
