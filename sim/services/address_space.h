// The device's view of memory: one bounds-checked way from a device address to bytes. All connections share it.
#pragma once

#include "platform/services/types.h"

#include <cstring>
#include <span>

namespace sim {

enum class HeapId { ControlStream, PDS, USC, TextureState, FBCDC, LargeFBCDC, General, GeneralSVM };

// Every heap before the general one spans 4 GiB. The SVM heap has no base: its addresses are the CPU's.
constexpr DeviceAddress HeapBase(HeapId eHeap)
{
    return eHeap == HeapId::GeneralSVM ? 0 : DeviceAddress{static_cast<uint32_t>(eHeap) + 1} << 33;
}

// The bytes from an address to the end of its allocation, or of its run of backed pages; empty when it is unmapped.
std::span<uint8_t> FindMemory(DeviceAddress uAddress);

// Throws a DeviceFault unless the whole range is mapped.
uint8_t* Resolve(DeviceAddress uAddress, uint64_t uSize);

template <typename T>
T ReadDevice(DeviceAddress uAddress)
{
    T value;
    std::memcpy(&value, Resolve(uAddress, sizeof(T)), sizeof(T));
    return value;
}

// The address and size of a live allocation; all zero when the handle names none.
ZOLSRVMemInfo DescribeAllocation(ZOLSRV_MEMDESC hMemDesc);

void WriteDevVar(ZOLSRV_DEVVAR hVar, uint32_t uValue);

} // namespace sim
