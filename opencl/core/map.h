// The two containers in which objects are looked up. Each has a mutex of its own and holds no references, so an object
// leaves them before it is freed.
#pragma once

#include <map>
#include <unordered_set>

#include "common/services/host_memory.h"
#include "opencl/core/object_mutex.h"
#include "opencl/core/ref_count.h"

enum class OCL_Registration {
    Absent,
    Released, // still registered, but its reference count is 0
    Live,
};

// The objects of one kind. A look-up takes the same time however many there are, and never follows an unknown address.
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
    OCL_Mutex m_mutex{"Failed to create map mutex."};
    std::unordered_set<T*> m_objects;
};

// Objects ordered by a host address, which several of them may share.
template <typename T>
class OCL_Map {
public:
    [[nodiscard]] bool Insert(const void* pvAddress, T* psObject)
    {
        const ScopedLock lock(m_mutex);
        return TryAllocating([&] { m_objects.emplace(pvAddress, psObject); });
    }

    void Remove(const void* pvAddress, T* psObject)
    {
        const ScopedLock lock(m_mutex);
        for (auto [it, end] = m_objects.equal_range(pvAddress); it != end; ++it) {
            if (it->second == psObject) {
                m_objects.erase(it);
                return;
            }
        }
    }

    // The last object at or below the address, if it is alive and the predicate accepts it.
    template <typename Predicate>
    OCL_Ref<T> FindAtOrBelow(const void* pvAddress, Predicate&& predicate) const
    {
        const ScopedLock lock(m_mutex);
        auto it = m_objects.upper_bound(pvAddress);
        if (it == m_objects.begin())
            return {};
        T* psObject = (--it)->second;
        return OCL_Ref<T>::Adopt(predicate(*psObject) && psObject->sRefCount.IncrementIfAlive() ? psObject : nullptr);
    }

    bool IsEmpty() const
    {
        const ScopedLock lock(m_mutex);
        return m_objects.empty();
    }

private:
    OCL_Mutex m_mutex{"Failed to create map mutex."};
    std::multimap<const void*, T*> m_objects;
};
