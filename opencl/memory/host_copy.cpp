/*
 * Gives a memory object's storage a second home in host memory. Both entry points go through one
 * helper that takes GTT memory from the device's general heap and maps it for the CPU; the map
 * shadow can fall back to a plain host array instead. False means that the memory or its mapping
 * could not be had.
 */
#include "opencl/memory/host_copy.h"

namespace {

constexpr uint64_t kMaxGttShadowSize = 1'000'000'000;

bool AllocGttCopy(const OCL_MemObject& sOwner, uint64_t uSize, OCL_HostCopy& sCopy)
{
    constexpr MemAllocFlags kFlags = MemAlloc::PoolGtt | MemAlloc::CpuReadWrite | MemAlloc::GpuReadWrite;
    DeviceMemory psAllocation =
        SubAllocDeviceMemory(sOwner.psContext->psDevice->sHeaps.hGeneral, uSize, kBufferAlignment, kFlags,
                             sOwner.IsBuffer() ? "OCL_CreateBuffer_GttAlloc" : "OCL_CreateImage_GttAlloc");
    if (!psAllocation)
        return false;
    sCopy.sMapping = CPUMapping(*psAllocation);
    if (!sCopy.sMapping)
        return false;
    // Handed over last, so a copy whose mapping failed holds no allocation.
    sCopy.psAllocation = std::move(psAllocation);
    return true;
}

} // namespace

bool OCL_AllocStagingCopy(OCL_MemObject& sOwner)
{
    return AllocGttCopy(sOwner, sOwner.sDeviceMem.uSize, sOwner.sStagingCopy);
}

bool OCL_AllocMapShadowCopy(OCL_MemObject& sObject)
{
    OCL_MemObject& sOwner = *sObject.psOwner;
    OCL_HostCopy& sCopy = sOwner.sMapShadowCopy;
    if (sCopy.Data())
        return true;

    // The AXI engine needs an allocation, with room for its rounded transfers.
    if (OCL_IsMemObjectGpuInvisible(sOwner))
        return AllocGttCopy(sOwner, sOwner.sDeviceMem.uSize, sCopy);
    if (OCL_GetSettings().bEnableAllocGttMem && sOwner.uSize < kMaxGttShadowSize)
        return AllocGttCopy(sOwner, sOwner.uSize, sCopy);
    sCopy.pauPlain = TryNewArray<uint8_t>(sOwner.uSize);
    return sCopy.pauPlain != nullptr;
}
