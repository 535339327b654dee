// Reference counts, owning references and the count of live API objects. Nothing here takes a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

// Every counted record has one, named sRefCount. Increment and Decrement answer the new count.
class OCL_RefCount {
public:
    explicit OCL_RefCount(uint32_t uCount = 1) : m_uCount(uCount) {}

    uint32_t Get() const { return m_uCount.load(std::memory_order_acquire); }
    uint32_t Increment() { return m_uCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Decrement() { return m_uCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }

    // For a record that was found through a list which holds no reference: fails once the count has reached 0.
    bool IncrementIfAlive()
    {
        uint32_t uCount = Get();
        while (uCount != 0 && !m_uCount.compare_exchange_weak(uCount, uCount + 1, std::memory_order_acq_rel)) {
        }
        return uCount != 0;
    }

private:
    std::atomic<uint32_t> m_uCount;
};

// One internal reference. It is dropped through the record's own overload of `void OCL_DropReference(T&)`, which is
// declared beside the record and decides how the record is freed. A container of these holds its elements alive.
template <typename T>
class OCL_Ref {
public:
    OCL_Ref() = default;
    explicit OCL_Ref(T* psObject) : m_psObject(psObject)
    {
        if (m_psObject)
            m_psObject->sRefCount.Increment();
    }
    OCL_Ref(const OCL_Ref& other) : OCL_Ref(other.m_psObject) {}
    OCL_Ref(OCL_Ref&& other) noexcept : m_psObject(other.Detach()) {}
    OCL_Ref& operator=(OCL_Ref other) noexcept
    {
        std::swap(m_psObject, other.m_psObject);
        return *this;
    }
    ~OCL_Ref() { Reset(); }

    // Takes over a reference that the caller already holds.
    static OCL_Ref Adopt(T* psObject)
    {
        OCL_Ref ref;
        ref.m_psObject = psObject;
        return ref;
    }

    void Reset()
    {
        if (T* psObject = Detach())
            OCL_DropReference(*psObject);
    }

    // Hands the reference to the caller.
    T* Detach() { return std::exchange(m_psObject, nullptr); }

    T* Get() const { return m_psObject; }
    T* operator->() const { return m_psObject; }
    T& operator*() const { return *m_psObject; }
    explicit operator bool() const { return m_psObject != nullptr; }
    friend bool operator==(const OCL_Ref& ref, const T* psObject) { return ref.m_psObject == psObject; }
    friend bool operator==(const OCL_Ref&, const OCL_Ref&) = default;

private:
    T* m_psObject = nullptr;
};

// The references that the application holds. Teardown destroys the devices only when none is left.
void OCL_IncrementLiveObjects();
uint32_t OCL_DecrementLiveObjects();
