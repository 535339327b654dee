/*
 * Moves data between host memory and the GPU's memory through two DMA engines, blocking until a
 * transfer ends, fails or times out. Every path comes down to one routine that submits a single
 * descriptor and waits for its fence. The PCIe path passes exact byte offsets, while the AXI path
 * widens a range to the engine's alignment. Rows at arbitrary offsets therefore cross the AXI
 * engine by way of the owner's staging copy, and a write must refresh, fill and store in that
 * order. Rectangles are cut into rows, each moved by its own call.
 */
#include "opencl/memory/dma.h"

#include <numeric>

#include "common/services/arithmetic.h"
#include "common/services/export.h"
#include "common/services/fence.h"

namespace {

// Bounds the wait for one transfer. A rectangle waits once or more per row, so the whole call can
// take longer.
constexpr uint32_t kDMATimeoutMs = 20'000;

// What differs between the engines. The context is a pointer to a member, so one constant entry
// serves whichever device is passed to Run.
struct Engine {
    ZOLSRV_DMA_CONTEXT OCL_Device::*phContext;
    const char* pszName;
    const char* pszTransferName;
    Flags<DmaMode> uRetryMode;
};

// The modes in kPCIeToDevice and kPCIeToHost already hold Compute, so adding it on a retry matters
// only to an outside caller who left it out.
constexpr Engine kPCIe{&OCL_Device::hDMAContext, "PCIE", "OCL DMA", DmaMode::Compute | DmaMode::Synchronous};
constexpr Engine kAXI{&OCL_Device::hAXIDMAContext, "AXI", "OCL AXI DMA", DmaMode::Synchronous};

// Submits the descriptor, at most twice, and waits for its fence. A device without a context for
// this engine gives false and no message.
bool Run(const Engine& sEngine, const OCL_Device& sDevice, Flags<DmaMode> uMode, const ZOLSRVDmaDesc& sDesc)
{
    const ZOLSRV_DMA_CONTEXT hContext = sDevice.*sEngine.phContext;
    if (!hContext)
        return false;

    ZOLSRV_FENCE hFence = kNoFence;
    const auto submit = [&](Flags<DmaMode> uAttemptMode) {
        // Cleared on each attempt, so that the wait below sees only the fence of the last one.
        hFence = kNoFence;
        return ZOLSRVDmaTransfer(sDevice.hConnection, hContext, uAttemptMode, 1, &sDesc, kNoFence, &hFence,
                                 sEngine.pszTransferName);
    };
    ZOLSRV_ERROR eError = submit(uMode);
    // A busy engine gets one more attempt, now with the engine's retry flags. Other errors, and a
    // second busy answer, fail at once.
    if (eError == ZOLSRV_ERROR_RESOURCES_BUSY)
        eError = submit(uMode | sEngine.uRetryMode);
    if (eError != ZOLSRV_OK) {
        NJ_ERROR("%s-DMA Transfer failed: %d.", sEngine.pszName, eError);
        return false;
    }

    // The engine may still signal a fence that has timed out, so that one is not destroyed.
    eError = RM_FenceWait(sDevice.hConnection, hFence, kDMATimeoutMs);
    if (eError == ZOLSRV_ERROR_TIMEOUT) {
        NJ_ERROR("[OpenCL %s DMA FAIL] Fence time-out, iID=%d!", sEngine.pszName, sDevice.psPlatform->uIndex);
        return false;
    }
    // Reached also when the wait failed for a reason other than the time-out. The fence is then
    // destroyed too, and the result is false.
    if (hFence != kNoFence)
        RM_FenceDestroy(sDevice.hConnection, hFence);
    return eError == ZOLSRV_OK;
}

// The engine's demands on a transfer's start and on its length. The value 1 demands nothing.
struct AXIAlignment {
    uint32_t uAddress = 1;
    uint32_t uSize = 1;
};

// Asks the engine each time, without caching. An empty result must end the operation, as the
// defaults would pass for real limits.
std::optional<AXIAlignment> GetAXIAlignment(const OCL_Device& sDevice)
{
    AXIAlignment sAlignment;
    if (ZOLSRVDmaDeviceParams(sDevice.hAXIDMAContext, &sAlignment.uAddress, &sAlignment.uSize) == ZOLSRV_OK)
        return sAlignment;
    NJ_ERROR("[OpenCL AXI DMA FAIL] ZOLSRVDmaDeviceParams failed");
    return std::nullopt;
}

// Widens its own copy of the descriptor. With both alignments 64, offsets of 100 and a size of 50,
// the lead is 36, the widened size 86, and the engine moves 128 bytes from offset 64. That covers
// 64 to 192 for a request of 100 to 150.
bool OCL_RunAXIDMATransfer(const OCL_Device& sDevice, Flags<DmaMode> uMode, ZOLSRVDmaDesc sDesc)
{
    const std::optional<AXIAlignment> sAlignment = GetAXIAlignment(sDevice);
    if (!sAlignment || !sDesc.psSource || !sDesc.psDest)
        return false;

    const uint64_t uSourceLead = sDesc.uSourceOffset % sAlignment->uAddress;
    const uint64_t uDestLead = sDesc.uDestOffset % sAlignment->uAddress;
    const uint64_t uWidened = sDesc.uSize + std::max(uSourceLead, uDestLead);
    sDesc.uSourceOffset -= uSourceLead;
    sDesc.uDestOffset -= uDestLead;
    sDesc.uSize = AlignUp(uWidened, sAlignment->uSize);
    // Only a size that was rounded up is held against the smaller of the two allocations.
    if (sDesc.uSize != uWidened && sDesc.uSize > std::min(sDesc.psSource->uSize, sDesc.psDest->uSize)) {
        NJ_ERROR("[OpenCL AXI DMA FAIL] transfer size is not multiple of %u, size = %llu!", sAlignment->uSize,
                 static_cast<unsigned long long>(uWidened));
        return false;
    }
    return Run(kAXI, sDevice, uMode, sDesc);
}

// The offset is the same in the owner's allocation and in its copy.
bool MoveOwnerRange(OCL_MemObject& sOwner, const OCL_HostCopy& sCopy, Flags<DmaMode> uMode, uint64_t uOffset,
                    uint64_t uSize)
{
    ZOLSRVMemInfo* psDevice = sOwner.sDeviceMem.psAllocation.get();
    ZOLSRVMemInfo* psHost = sCopy.psAllocation.get();
    const bool bToDevice = uMode == kAXIToDevice;
    // One offset for both sides gives them the same lead, so widening moves both starts back
    // equally and every byte keeps its place.
    return OCL_AXIDMATransfer(sOwner.psContext->psDevice, sOwner.psContext, uMode.Raw(), bToDevice ? psHost : psDevice,
                              bToDevice ? psDevice : psHost, uOffset, uOffset, uSize);
}

// The refresh has to come before the copy. Its fetches are widened too, and would put the device's
// old bytes over new ones already in the staging copy.
bool WriteThroughStaging(OCL_MemObject& sObject, uint64_t uOffset, const uint8_t* pvSource, uint64_t uSize)
{
    if (!OCL_RefreshStagingEdges(sObject, uOffset, uSize))
        return false;
    std::memcpy(OCL_GetStagingAddress(sObject) + uOffset, pvSource, uSize);
    return OCL_StoreStagingRange(sObject, uOffset, uSize);
}

// The widened fetch lands in the staging copy, and only the bytes asked for go on to pvDest, so
// its neighbours stay untouched.
bool ReadThroughStaging(OCL_MemObject& sObject, uint64_t uOffset, uint8_t* pvDest, uint64_t uSize)
{
    if (!OCL_FetchStagingRange(sObject, uOffset, uSize))
        return false;
    std::memcpy(pvDest, OCL_GetStagingAddress(sObject) + uOffset, uSize);
    return true;
}

// One side of a rectangle copy. An origin of {16, 2, 1} with pitches 256 and 4096 puts row y = 1,
// z = 0 at 16 + 3 * 256 + 4096 = 4880. Pitches are used as given, so the caller must have replaced
// a zero pitch beforehand.
struct RectSide {
    uint64_t RowOffset(uint64_t y, uint64_t z) const
    {
        return puOrigin[0] + (puOrigin[1] + y) * uRowPitch + (puOrigin[2] + z) * uSlicePitch;
    }

    const size_t* puOrigin;
    size_t uRowPitch;
    size_t uSlicePitch;
};

// Calls moveRow with the two byte offsets of each row and stops at the first failure, leaving the
// rows before it moved. A region without rows or slices succeeds and moves nothing. With a null
// pszFailure nothing is logged here.
template <typename MoveRow>
bool ForEachRow(const size_t* puRegion, const RectSide& sBuffer, const RectSide& sHost, const char* pszFailure,
                MoveRow moveRow)
{
    for (uint64_t y = 0; y < puRegion[1]; ++y) {
        for (uint64_t z = 0; z < puRegion[2]; ++z) {
            if (moveRow(sBuffer.RowOffset(y, z), sHost.RowOffset(y, z)))
                continue;
            if (pszFailure)
                NJ_ERROR("%s", pszFailure);
            return false;
        }
    }
    return true;
}

} // namespace

// Only the object's side is named as an allocation, and pvHost stands for the other. If a mode
// holds both directions, device to host wins.
NJ_EXPORT uint32_t OCL_PCIEDMATransfer(uint32_t uMode, void* pvHost, OCL_MemObject* psObject, uint64_t uHostOffset,
                                       uint64_t uObjectOffset, uint64_t uSize)
{
    const auto uModeBits = Flags<DmaMode>::FromRaw(uMode);
    ZOLSRVMemInfo* psAllocation = OCL_GetMemObjectAllocation(*psObject);
    const uint64_t uOffset = OCL_GetMemObjectRootOffset(*psObject) + uObjectOffset;

    ZOLSRVDmaDesc sDesc{.pvHost = static_cast<uint8_t*>(pvHost) + uHostOffset, .uSize = uSize};
    if (uModeBits.Any(DmaMode::DeviceToHost)) {
        sDesc.psSource = psAllocation;
        sDesc.uSourceOffset = uOffset;
    } else if (uModeBits.Any(DmaMode::HostToDevice)) {
        sDesc.psDest = psAllocation;
        sDesc.uDestOffset = uOffset;
    } else {
        NJ_ERROR("[OpenCL PCIE DMA FAIL] Error flag for pcie dma,  uiFlags = 0x%x", uMode);
        return false;
    }
    return Run(kPCIe, *psObject->psContext->psDevice, uModeBits, sDesc);
}

NJ_EXPORT uint32_t OCL_AXIDMATransfer(OCL_Device* psDevice, OCL_Context*, uint32_t uMode, ZOLSRVMemInfo* psSource,
                                      ZOLSRVMemInfo* psDest, uint64_t uSourceOffset, uint64_t uDestOffset,
                                      uint64_t uSize)
{
    // An empty range succeeds before the engine is asked for anything. The staging and shadow
    // routines rely on this for their empty pieces.
    return uSize == 0 || OCL_RunAXIDMATransfer(*psDevice, Flags<DmaMode>::FromRaw(uMode),
                                               {nullptr, psSource, uSourceOffset, psDest, uDestOffset, uSize});
}

NJ_EXPORT uint32_t OCL_ViMemWrite(OCL_MemObject* psBuffer, const void* pvHost, const size_t* puBufferOrigin,
                                  const size_t* puHostOrigin, const size_t* puRegion, size_t uBufferRowPitch,
                                  size_t uBufferSlicePitch, size_t uHostRowPitch, size_t uHostSlicePitch)
{
    return ForEachRow(puRegion, {puBufferOrigin, uBufferRowPitch, uBufferSlicePitch},
                      {puHostOrigin, uHostRowPitch, uHostSlicePitch}, nullptr, [&](uint64_t uBuffer, uint64_t uHost) {
                          // The const_cast is needed because one signature serves both directions.
                          // In this mode the host pointer is the source.
                          return OCL_PCIEDMATransfer(kPCIeToDevice.Raw(), const_cast<void*>(pvHost), psBuffer, uHost,
                                                     uBuffer, puRegion[0]);
                      });
}

// Host origin and pitches come before the buffer's here, the reverse of the write. All are size_t,
// so the compiler won't notice a swap.
NJ_EXPORT uint32_t OCL_ViMemRead(void* pvHost, OCL_MemObject* psBuffer, const size_t* puHostOrigin,
                                 const size_t* puBufferOrigin, const size_t* puRegion, size_t, size_t uHostRowPitch,
                                 size_t uHostSlicePitch, size_t uBufferRowPitch, size_t uBufferSlicePitch)
{
    return ForEachRow(
        puRegion, {puBufferOrigin, uBufferRowPitch, uBufferSlicePitch}, {puHostOrigin, uHostRowPitch, uHostSlicePitch},
        "[OCL PCIE DMA] Transfer failed in OCL_SimulateReadBufferRect", [&](uint64_t uBuffer, uint64_t uHost) {
            return OCL_PCIEDMATransfer(kPCIeToHost.Raw(), pvHost, psBuffer, uHost, uBuffer, puRegion[0]);
        });
}

// The object knows its owner, so these two have no use for their first argument.
NJ_EXPORT uint32_t OCL_InvMemWrite(OCL_MemObject*, OCL_MemObject* psBuffer, const void* pvHost,
                                   const size_t* puBufferOrigin, const size_t* puHostOrigin, const size_t* puRegion,
                                   size_t uBufferRowPitch, size_t uBufferSlicePitch, size_t uHostRowPitch,
                                   size_t uHostSlicePitch)
{
    // Neighbouring rows may share an alignment unit. Each store is finished before the next row
    // refreshes its edges, so that refresh picks up the row just written.
    return ForEachRow(
        puRegion, {puBufferOrigin, uBufferRowPitch, uBufferSlicePitch}, {puHostOrigin, uHostRowPitch, uHostSlicePitch},
        "[OCL AXI DMA] Transfer failed in OCL_SimulateWriteBufferRect", [&](uint64_t uBuffer, uint64_t uHost) {
            return WriteThroughStaging(*psBuffer, uBuffer, static_cast<const uint8_t*>(pvHost) + uHost, puRegion[0]);
        });
}

NJ_EXPORT uint32_t OCL_InvMemRead(OCL_MemObject*, void* pvHost, OCL_MemObject* psBuffer, const size_t* puHostOrigin,
                                  const size_t* puBufferOrigin, const size_t* puRegion, size_t, size_t uHostRowPitch,
                                  size_t uHostSlicePitch, size_t uBufferRowPitch, size_t uBufferSlicePitch)
{
    return ForEachRow(
        puRegion, {puBufferOrigin, uBufferRowPitch, uBufferSlicePitch}, {puHostOrigin, uHostRowPitch, uHostSlicePitch},
        "[OCL AXI DMA] Transfer failed in OCL_SimulateReadBufferRect", [&](uint64_t uBuffer, uint64_t uHost) {
            return ReadThroughStaging(*psBuffer, uBuffer, static_cast<uint8_t*>(pvHost) + uHost, puRegion[0]);
        });
}

// Turns an offset in the object into one in its owner, whose allocation and staging copy share a
// layout. The fetch also overwrites staging bytes around the range, up to the alignment.
bool OCL_FetchStagingRange(OCL_MemObject& sObject, uint64_t uOffset, uint64_t uSize)
{
    OCL_MemObject& sOwner = *sObject.psOwner;
    return MoveOwnerRange(sOwner, sOwner.sStagingCopy, kAXIFromDevice, sObject.uOffsetInOwner + uOffset, uSize);
}

bool OCL_StoreStagingRange(OCL_MemObject& sObject, uint64_t uOffset, uint64_t uSize)
{
    OCL_MemObject& sOwner = *sObject.psOwner;
    return MoveOwnerRange(sOwner, sOwner.sStagingCopy, kAXIToDevice, sObject.uOffsetInOwner + uOffset, uSize);
}

// Fetches the bytes before and after the range that a widened store will carry along. With
// alignments of 64, a range of 100 to 150 has a lead of 36 and a trail of 42, so 64 to 100 and 150
// to 192 are fetched.
bool OCL_RefreshStagingEdges(OCL_MemObject& sObject, uint64_t uOffset, uint64_t uSize)
{
    const std::optional<AXIAlignment> sAlignment = GetAXIAlignment(*sObject.psContext->psDevice);
    if (!sAlignment)
        return false;

    const uint64_t uLead = (sObject.uOffsetInOwner + uOffset) % sAlignment->uAddress;
    const uint64_t uTrail = AlignUp(uLead + uSize, sAlignment->uSize) - (uLead + uSize);
    OCL_MemObject& sOwner = *sObject.psOwner;
    const uint64_t uStart = sObject.uOffsetInOwner + uOffset;
    // These offsets already count from the owner's start, so the calls need an owner that is its
    // own psOwner at offset 0.
    return uSize == 0 || (OCL_FetchStagingRange(sOwner, uStart - uLead, uLead) &&
                          OCL_FetchStagingRange(sOwner, uStart + uSize, uTrail));
}

// Splits the range into head, whole blocks and tail. With a block of 64, a range of 100 to 300
// becomes 100 to 128, 128 to 256 and 256 to 300.
bool OCL_MoveMapShadowRange(OCL_MemObject& sObject, Flags<DmaMode> uMode, uint64_t uOffset, uint64_t uSize)
{
    const std::optional<AXIAlignment> sAlignment = GetAXIAlignment(*sObject.psContext->psDevice);
    if (!sAlignment)
        return false;

    // Whole blocks go straight to the shadow copy. The ragged ends go through the staging copy, where widening is safe.
    OCL_MemObject& sOwner = *sObject.psOwner;
    // A multiple of both alignments, so a run of such blocks passes the engine without being
    // widened.
    const uint64_t uBlock = std::lcm(sAlignment->uAddress, sAlignment->uSize);
    const uint64_t uStart = sObject.uOffsetInOwner + uOffset;
    const uint64_t uEnd = uStart + uSize;
    // The clamps keep a range inside one block in order. For 100 to 120 both limits become 120, so
    // the head takes everything and the other two pieces are empty.
    const uint64_t uBlocksStart = std::min(AlignUp(uStart, uBlock), uEnd);
    const uint64_t uBlocksEnd = std::max(AlignDown(uEnd, uBlock), uBlocksStart);

    const auto moveEnd = [&](uint64_t uFrom, uint64_t uTo) {
        uint8_t* pvShadow = sOwner.sMapShadowCopy.Data() + uFrom;
        return uMode == kAXIToDevice ? WriteThroughStaging(sOwner, uFrom, pvShadow, uTo - uFrom)
                                     : ReadThroughStaging(sOwner, uFrom, pvShadow, uTo - uFrom);
    };
    // Empty pieces succeed without a transfer. A failure skips the later pieces but doesn't undo
    // the earlier ones.
    return moveEnd(uStart, uBlocksStart) &&
           MoveOwnerRange(sOwner, sOwner.sMapShadowCopy, uMode, uBlocksStart, uBlocksEnd - uBlocksStart) &&
           moveEnd(uBlocksEnd, uEnd);
}
