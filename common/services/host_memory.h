// Host allocations that answer null or false in place of throwing, for the paths that have a result and a message of
// their own for an exhausted host.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

// Runs a step that grows a container; false when the host is out of memory.
template <typename Step>
[[nodiscard]] bool TryAllocating(Step&& step)
{
    try {
        step();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

// A value-initialised record, or one built from the arguments.
template <typename T, typename... Args>
std::unique_ptr<T> TryNew(Args&&... args)
{
    std::unique_ptr<T> record;
    return TryAllocating([&] { record = std::make_unique<T>(std::forward<Args>(args)...); }) ? std::move(record)
                                                                                             : nullptr;
}

template <typename T>
std::unique_ptr<T[]> TryNewArray(size_t uCount)
{
    return std::unique_ptr<T[]>(new (std::nothrow) T[uCount]());
}

// For a buffer that the caller fills at once.
template <typename T>
std::unique_ptr<T[]> TryNewUninitialisedArray(size_t uCount)
{
    return std::unique_ptr<T[]>(new (std::nothrow) T[uCount]);
}

template <typename T>
T LoadUnaligned(const void* pvSource)
{
    T value;
    std::memcpy(&value, pvSource, sizeof(T));
    return value;
}

template <typename T>
void StoreUnaligned(void* pvDest, const T& value)
{
    std::memcpy(pvDest, &value, sizeof(T));
}
