// The registry of the objects of one kind: a set of addresses with a mutex of its own. It holds no references. A
// look-up takes the same time however many objects there are, and never follows the address it is given.
#pragma once

#include <unordered_set>

#include "common/services/host_memory.h"
#include "opencl/core/object_mutex.h"

enum class OCL_Registration {
    Absent,
    Released, // still registered, but its reference count is 0
    Live,
};

template <typename T>
class OCL_ObjectRegistry {
public:
    // False when the object is already present or the host is out of memory.
    [[nodiscard]] bool Insert(T* psObject)
    {
        const ScopedLock lock(m_mutex);
        bool bInserted = false;
        return TryAllocating([&] { bInserted = m_objects.insert(psObject).second; }) && bInserted;
    }

    bool Remove(T* psObject)
    {
        const ScopedLock lock(m_mutex);
        return m_objects.erase(psObject) != 0;
    }

    bool Contains(T* psObject) const
    {
        const ScopedLock lock(m_mutex);
        return m_objects.contains(psObject);
    }

    // The count is read under the mutex, which keeps the object from being freed meanwhile.
    OCL_Registration Find(T* psObject) const
    {
        const ScopedLock lock(m_mutex);
        if (!m_objects.contains(psObject))
            return OCL_Registration::Absent;
        return psObject->sRefCount.Get() != 0 ? OCL_Registration::Live : OCL_Registration::Released;
    }

    // Runs the predicate under the mutex, in no particular order, until it accepts an object.
    template <typename Predicate>
    T* FindIf(Predicate&& predicate) const
    {
        const ScopedLock lock(m_mutex);
        for (T* psObject : m_objects) {
            if (predicate(*psObject))
                return psObject;
        }
        return nullptr;
    }

    size_t Count() const
    {
        const ScopedLock lock(m_mutex);
        return m_objects.size();
    }

    bool IsEmpty() const { return Count() == 0; }

private:
    mutable OCL_Mutex m_mutex;
    std::unordered_set<T*> m_objects;
};
