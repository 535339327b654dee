// The two DMA engines: PCIe between host memory and memory that the CPU can see, and AXI between GPU-only memory and
// its copies in GTT memory. Every transfer blocks until it is done. The caller holds the object's lock.
#pragma once

#include "opencl/memory/mem_object.h"
#include "platform/services/dma.h"

inline constexpr Flags<DmaMode> kPCIeToDevice = DmaMode::Compute | DmaMode::HostToDevice;
inline constexpr Flags<DmaMode> kPCIeToHost = DmaMode::Compute | DmaMode::DeviceToHost;
inline constexpr Flags<DmaMode> kAXIToDevice = DmaMode::Compute | DmaMode::AxiToDevice;
inline constexpr Flags<DmaMode> kAXIFromDevice = DmaMode::Compute | DmaMode::AxiFromDevice;

// These are exported, and answer 1 or 0. An origin or a region is three values, the first of them in bytes.
extern "C" {
uint32_t OCL_PCIEDMATransfer(uint32_t uMode, void* pvHost, OCL_MemObject* psObject, uint64_t uHostOffset,
                             uint64_t uObjectOffset, uint64_t uSize);

// The range is widened to the engine's alignment, so it also moves bytes on both sides.
uint32_t OCL_AXIDMATransfer(OCL_Device* psDevice, OCL_Context* psUnused, uint32_t uMode, ZOLSRVMemInfo* psSource,
                            ZOLSRVMemInfo* psDest, uint64_t uSourceOffset, uint64_t uDestOffset, uint64_t uSize);

uint32_t OCL_ViMemWrite(OCL_MemObject* psBuffer, const void* pvHost, const size_t* puBufferOrigin,
                        const size_t* puHostOrigin, const size_t* puRegion, size_t uBufferRowPitch,
                        size_t uBufferSlicePitch, size_t uHostRowPitch, size_t uHostSlicePitch);
uint32_t OCL_ViMemRead(void* pvHost, OCL_MemObject* psBuffer, const size_t* puHostOrigin, const size_t* puBufferOrigin,
                       const size_t* puRegion, size_t uUnused, size_t uHostRowPitch, size_t uHostSlicePitch,
                       size_t uBufferRowPitch, size_t uBufferSlicePitch);
uint32_t OCL_InvMemWrite(OCL_MemObject* psOwner, OCL_MemObject* psBuffer, const void* pvHost,
                         const size_t* puBufferOrigin, const size_t* puHostOrigin, const size_t* puRegion,
                         size_t uBufferRowPitch, size_t uBufferSlicePitch, size_t uHostRowPitch,
                         size_t uHostSlicePitch);
uint32_t OCL_InvMemRead(OCL_MemObject* psOwner, void* pvHost, OCL_MemObject* psBuffer, const size_t* puHostOrigin,
                        const size_t* puBufferOrigin, const size_t* puRegion, size_t uUnused, size_t uHostRowPitch,
                        size_t uHostSlicePitch, size_t uBufferRowPitch, size_t uBufferSlicePitch);
}

// A range of a GPU-only object and its staging copy. A write first refreshes the edges, which the widened store would
// otherwise carry stale into the device's memory, then fills the range and stores it.
bool OCL_FetchStagingRange(OCL_MemObject& sObject, uint64_t uOffset, uint64_t uSize);
bool OCL_RefreshStagingEdges(OCL_MemObject& sObject, uint64_t uOffset, uint64_t uSize);
bool OCL_StoreStagingRange(OCL_MemObject& sObject, uint64_t uOffset, uint64_t uSize);

inline uint8_t* OCL_GetStagingAddress(const OCL_MemObject& sObject)
{
    return sObject.psOwner->sStagingCopy.Data() + sObject.uOffsetInOwner;
}

// Exactly a range of a GPU-only object and its map shadow copy, whose neighbouring bytes may belong to another map.
bool OCL_MoveMapShadowRange(OCL_MemObject& sObject, Flags<DmaMode> uMode, uint64_t uOffset, uint64_t uSize);
