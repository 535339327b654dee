// A list with a mutex of its own and a count that can be read without it. A list of OCL_Ref holds its elements alive;
// a removed element is destroyed after the mutex is released, since dropping a reference can take other locks.
#pragma once

#include <atomic>
#include <list>
#include <utility>

#include "common/services/host_memory.h"
#include "opencl/core/object_mutex.h"

template <typename T>
class OCL_List {
public:
    using Items = std::list<T>;

    // Both answer false, with the list unchanged, when the host is out of memory.
    [[nodiscard]] bool Append(T value)
    {
        return Insert(std::move(value), [](Items& items) { return items.end(); });
    }
    [[nodiscard]] bool Prepend(T value)
    {
        return Insert(std::move(value), [](Items& items) { return items.begin(); });
    }

    // Removes the first element that equals the value; false when there is none.
    template <typename Value>
    bool Remove(const Value& value)
    {
        Items removed;
        return Edit([&](Items& items) {
            for (auto it = items.begin(); it != items.end(); ++it) {
                if (*it == value) {
                    removed.splice(removed.end(), items, it);
                    return true;
                }
            }
            return false;
        });
    }

    Items TakeAll()
    {
        return Edit([](Items& items) { return std::exchange(items, {}); });
    }

    // These run the function under the mutex and answer its result.
    template <typename Function>
    auto Read(Function&& function) const
    {
        const ScopedLock lock(m_mutex);
        return function(m_items);
    }

    template <typename Function>
    auto Edit(Function&& function)
    {
        const ScopedLock lock(m_mutex);
        const Recount recount{*this};
        return function(m_items);
    }

    template <typename Predicate>
    bool AnyOf(Predicate&& predicate) const
    {
        const ScopedLock lock(m_mutex);
        for (const T& item : m_items) {
            if (predicate(item))
                return true;
        }
        return false;
    }

    template <typename Function>
    void ForEach(Function&& function) const
    {
        const ScopedLock lock(m_mutex);
        for (const T& item : m_items)
            function(item);
    }

    size_t Count() const { return m_uCount.load(std::memory_order_acquire); }
    bool IsEmpty() const { return Count() == 0; }

    // For the owner that frees the list once it is empty: also waits for the last remover to leave the mutex.
    bool IsEmptyAndIdle() const
    {
        return Read([](const Items& items) { return items.empty(); });
    }

private:
    struct Recount {
        OCL_List& list;
        ~Recount() { list.m_uCount.store(list.m_items.size(), std::memory_order_release); }
    };

    template <typename Position>
    bool Insert(T&& value, Position position)
    {
        Items node;
        if (!TryAllocating([&] { node.push_back(std::move(value)); }))
            return false;
        Edit([&](Items& items) { items.splice(position(items), node); });
        return true;
    }

    OCL_Mutex m_mutex;
    Items m_items;
    std::atomic<size_t> m_uCount = 0;
};
