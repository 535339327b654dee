// Writing whole records and blocks into a context's circular buffers.
#pragma once

#include "gles1/context/context.h"
#include "gles1/context/device_memory.h"

#include <cstring>
#include <optional>
#include <span>

inline constexpr uint32_t kDwordBytes = sizeof(uint32_t);

// Reserves, fills and commits. The result is the copy's address as the GPU names it, or empty when there is no room.
template <typename T, size_t Extent>
std::optional<DeviceAddress> AppendToBuffer(GLES1Context& gc, CBufKind eKind, std::span<T, Extent> items,
                                            Reservation eReservation = Reservation::Normal)
{
    static_assert(sizeof(T) % kDwordBytes == 0);
    const auto uDwords = static_cast<uint32_t>(items.size_bytes() / kDwordBytes);
    uint32_t* puSpace = CBUF_GetBufferSpace(gc.apsBuffers, uDwords, eKind, eReservation);
    if (!puSpace) [[unlikely]]
        return std::nullopt;
    std::memcpy(puSpace, items.data(), items.size_bytes());
    CBUF_UpdateBufferPos(gc.apsBuffers, uDwords, eKind);
    return CBUF_GetBufferDeviceAddress(gc.apsBuffers, puSpace, eKind);
}

template <typename Record>
std::optional<DeviceAddress> AppendToBuffer(GLES1Context& gc, CBufKind eKind, const Record& sRecord,
                                            Reservation eReservation = Reservation::Normal)
{
    return AppendToBuffer(gc, eKind, std::span<const Record, 1>(&sRecord, 1), eReservation);
}

// For the buffers that the hardware reads as tables. Gives the new entry's index.
template <typename Entry>
std::optional<uint32_t> AppendTableEntry(GLES1Context& gc, CBufKind eKind, const Entry& sEntry)
{
    const std::optional<DeviceAddress> uAddress = AppendToBuffer(gc, eKind, sEntry);
    if (!uAddress)
        return std::nullopt;
    return static_cast<uint32_t>((*uAddress - CBUF_GetBaseAddress(*gc.apsBuffers[eKind])) / sizeof(Entry));
}

// A copy between the client events that attribute it.
inline void TracedCopy(const GLES1Context& gc, MemoryKind eKind, void* pvDest, const void* pvSource, size_t uBytes)
{
    if (!(gc.EventFilterBits() & (EventFilter::TrackBegin | EventFilter::TrackEnd))) [[likely]] {
        std::memcpy(pvDest, pvSource, uBytes);
        return;
    }
    const EventTracker sTracker = TrackerFor(gc);
    sTracker.Begin(eKind);
    std::memcpy(pvDest, pvSource, uBytes);
    sTracker.End(uBytes, eKind, TrackedAction::Copy);
}
