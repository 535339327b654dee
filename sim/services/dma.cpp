// Transfers are made during the call, so later GPU work follows them and their fence has already signalled.
#include "platform/services/dma.h"

#include "common/services/arithmetic.h"
#include "platform/services/sync.h"
#include "sim/services/address_space.h"
#include "sim/services/fence_state.h"
#include "sim/services/handles.h"

using namespace sim;

struct ZOLSRVDmaContext {
    // Fixed at creation; selects which of the two rule sets in SuitsEngine applies.
    bool bAxi;
};

namespace {

constexpr uint32_t kAxiAlignment = 64;

// Null when the range leaves its allocation.
uint8_t* LocateSide(const ZOLSRVDmaDesc& desc, const ZOLSRVMemInfo* psMemInfo, uint64_t uOffset)
{
    // A side without memory info is host memory: pvHost is used as it stands, without adding the
    // offset or checking a range.
    if (!psMemInfo)
        return static_cast<uint8_t*>(desc.pvHost);
    // Size and address are asked for afresh through the handle, not taken from the caller's
    // ZOLSRVMemInfo.
    const ZOLSRVMemInfo live = DescribeAllocation(psMemInfo->hMemDesc);
    if (!RangeFits(uOffset, desc.uSize, live.uSize))
        return nullptr;
    const std::span<uint8_t> bytes = FindMemory(live.uDevVAddr + uOffset);
    return bytes.size() >= desc.uSize ? bytes.data() : nullptr;
}

bool SuitsEngine(const ZOLSRVDmaContext& context, Flags<DmaMode> uMode, const ZOLSRVDmaDesc& desc)
{
    // One remainder covers all three values because the alignment is a power of two, so a stray
    // low bit in any of them survives the OR. Offsets 128 and 64 with size 96 give 224, which
    // leaves 32 and is refused. The mode plays no part for this engine.
    if (context.bAxi)
        return desc.psSource && desc.psDest &&
               (desc.uSourceOffset | desc.uDestOffset | desc.uSize) % kAxiAlignment == 0;
    // Exactly one side may be device memory, and the null one becomes pvHost in LocateSide. If
    // both direction flags are set, this one decides.
    if (uMode.Any(DmaMode::HostToDevice))
        return desc.psDest && !desc.psSource;
    return uMode.Any(DmaMode::DeviceToHost) && desc.psSource && !desc.psDest;
}

} // namespace

ZOLSRV_ERROR ZOLSRVCreateDmaTransferContext(ZOLSRV_CONNECTION, ZOLSRV_DMA_CONTEXT* phContext)
{
    return CreateHandle(__func__, phContext, /*bAxi=*/false);
}

ZOLSRV_ERROR ZOLSRVCreateAXIDmaTransferContext(ZOLSRV_CONNECTION, ZOLSRV_DMA_CONTEXT* phContext)
{
    return CreateHandle(__func__, phContext, /*bAxi=*/true);
}

void ZOLSRVDestroyDmaTransferContext(ZOLSRV_DMA_CONTEXT hContext)
{
    DestroyHandle(__func__, hContext);
}

ZOLSRV_ERROR ZOLSRVDmaDeviceParams(ZOLSRV_DMA_CONTEXT hContext, uint32_t* puAddressAlign, uint32_t* puSizeAlign)
{
    // A null context is refused before InjectedError runs, so such a call neither counts nor uses
    // up a failure rule.
    if (const ZOLSRV_ERROR eError = hContext ? InjectedError(__func__) : ZOLSRV_ERROR_INVALID_PARAMS)
        return eError;
    *puAddressAlign = *puSizeAlign = kAxiAlignment;
    return ZOLSRV_OK;
}

ZOLSRV_ERROR ZOLSRVDmaTransfer(ZOLSRV_CONNECTION hConnection, ZOLSRV_DMA_CONTEXT hContext, Flags<DmaMode> uMode,
                               uint32_t uCount, const ZOLSRVDmaDesc* pasDescs, ZOLSRV_FENCE hCheckFence,
                               ZOLSRV_FENCE* phFence, const char*)
{
    if (const ZOLSRV_ERROR eError = hContext ? InjectedError(__func__) : ZOLSRV_ERROR_INVALID_PARAMS)
        return eError;
    // The wait must come before the loop, since the copy happens at once and could otherwise read
    // data that the awaited work has yet to write.
    if (hCheckFence != kNoFence)
        ZOLSRVFenceWaitI(hConnection, hCheckFence, kWaitForever);

    for (const ZOLSRVDmaDesc& desc : std::span(pasDescs, uCount)) {
        // Descriptors are checked and copied in turn: if the third is refused, the first two have
        // been copied and no fence is given.
        if (!SuitsEngine(*hContext, uMode, desc))
            return ZOLSRV_ERROR_INVALID_PARAMS;
        // An empty transfer skips the address lookup, so its host pointer may be null, but its
        // sides must still suit the engine.
        if (desc.uSize == 0)
            continue;
        const uint8_t* puSource = LocateSide(desc, desc.psSource, desc.uSourceOffset);
        uint8_t* puDest = LocateSide(desc, desc.psDest, desc.uDestOffset);
        if (!puSource || !puDest)
            return ZOLSRV_ERROR_INVALID_PARAMS;
        // Both sides may lie in one allocation and overlap, which memcpy would not allow.
        std::memmove(puDest, puSource, desc.uSize);
    }
    if (phFence)
        *phFence = NewSignalledFence();
    return ZOLSRV_OK;
}
