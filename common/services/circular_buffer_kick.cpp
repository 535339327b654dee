// What circular buffers need around a kick: the checks that call for one, and the copy of staged data.
#include "common/services/circular_buffer.h"

#include "common/services/arithmetic.h"
#include "common/services/fence.h"
#include "common/services/kick_threshold.h"
#include "common/services/log.h"
#include "platform/services/dma.h"

#include <cstring>

namespace {

[[gnu::cold]] bool NeedsKickAfterGrowth(CBUFBuffer& buffer, CBufKind eKind)
{
    const bool bVertexOrIndex = eKind == CBufKind::VERTEX_DATA || eKind == CBufKind::INDEX_DATA;
    const bool bWrapped = buffer.uWriteOffset < buffer.uKickedOffset;
    const uint32_t uUnkicked = CBUF_UnkickedBytes(buffer); // before growth changes the size
    if (bVertexOrIndex != bWrapped)
        CBUF_GrowSparseBuffer(buffer, eKind, buffer.uKickThreshold ? buffer.uKickThreshold : buffer.uInitialSize);
    return uUnkicked >= buffer.uKickThreshold;
}

bool CheckBuffer(CBUFBuffer& buffer, CBufKind eKind)
{
    buffer.uCheckedOffset = buffer.uWriteOffset;
    return CBUF_HasReachedThreshold(buffer) && NeedsKickAfterGrowth(buffer, eKind);
}

// Rounding must not make the buffer look empty or take the writer over unread data.
void RoundWriteOffset(CBUFBuffer& buffer)
{
    const uint32_t uRounded = AlignUp(buffer.uWriteOffset, kCBufLineSize);
    const uint32_t uRead = buffer.uReadOffset;
    if (uRounded >= buffer.uSize || (buffer.uWriteOffset < uRead && uRounded >= uRead))
        return;
    buffer.uWriteOffset = buffer.uCheckedOffset = uRounded;
}

class StagedCopies {
public:
    explicit StagedCopies(const EGLScreenRecord& screen) : m_screen(screen) {}

    void Add(const CBUFBuffer& buffer, uint32_t uBegin, uint32_t uEnd)
    {
        if (uBegin >= uEnd)
            return;
        uBegin = AlignDown(uBegin, kCBufLineSize);
        const uint32_t uSize = AlignUp(uEnd, kCBufLineSize) - uBegin;
        m_asRanges[m_uCount] = {buffer.pvBase + uBegin, nullptr, 0, buffer.psMemInfo, uBegin, uSize};
        m_apvMappings[m_uCount] = buffer.pvDeviceMapping;
        if (uSize >= m_screen.psConfig->uDmaThreshold || !CopyWithCPU(m_uCount))
            ++m_uCount;
    }

    ZOLSRV_FENCE Submit()
    {
        if (m_uCount == 0)
            return kNoFence;
        ZOLSRV_FENCE hFence = kNoFence;
        ZOLSRV_ERROR eError = Transfer(DmaMode::HostToDevice, &hFence);
        if (eError == ZOLSRV_ERROR_RESOURCES_BUSY) {
            NJ_ERROR("CBUF oom for DMA");
            hFence = kNoFence;
            eError = Transfer(DmaMode::HostToDevice | DmaMode::Synchronous, nullptr);
        }
        if (eError == ZOLSRV_OK)
            return hFence;

        NJ_ERROR("CBUF failed to DMA: %d", eError);
        for (uint32_t i = 0; i < m_uCount; ++i)
            CopyWithCPU(i);
        return kNoFence;
    }

private:
    bool CopyWithCPU(uint32_t uIndex) const
    {
        const ZOLSRVDmaDesc& range = m_asRanges[uIndex];
        if (m_apvMappings[uIndex])
            std::memcpy(m_apvMappings[uIndex] + range.uDestOffset, range.pvHost, range.uSize);
        return m_apvMappings[uIndex] != nullptr;
    }

    ZOLSRV_ERROR Transfer(Flags<DmaMode> uMode, ZOLSRV_FENCE* phFence) const
    {
        return ZOLSRVDmaTransfer(m_screen.hConnection, m_screen.hDmaContext, uMode, m_uCount, m_asRanges, kNoFence,
                                 phFence, "CBUF dma");
    }

    static constexpr uint32_t kMaxRanges = 2 * kCBufKindCount;

    const EGLScreenRecord& m_screen;
    ZOLSRVDmaDesc m_asRanges[kMaxRanges];
    uint8_t* m_apvMappings[kMaxRanges];
    uint32_t m_uCount = 0;
};

} // namespace

void CBUF_CheckVertexIndexSpace(const CBufArray& buffers, uint32_t& uPending, CBufKickFunction pfnKick, void* pvUser)
{
    bool bKick = false;
    for (const CBufKind eKind : {CBufKind::VERTEX_DATA, CBufKind::INDEX_DATA}) {
        CBUFBuffer* psBuffer = buffers[eKind];
        if (!psBuffer)
            continue;
        if (psBuffer->uWriteOffset != psBuffer->uCheckedOffset) {
            psBuffer->bWritten = true;
            uPending = kWorkPending;
        }
        bKick |= CheckBuffer(*psBuffer, eKind);
    }
    if (bKick)
        pfnKick(pvUser, CBufKick::Geometry);
}

void CBUF_CheckStateSpace(const CBufArray& buffers, uint32_t& uPending, CBufKickFunction pfnKick, void* pvUser)
{
    uint32_t uFullKinds = 0;
#pragma GCC unroll 17
    for (uint32_t uKind = 0; uKind < kCBufKindCount; ++uKind) {
        const auto eKind = static_cast<CBufKind>(uKind);
        if (eKind == CBufKind::VERTEX_DATA || eKind == CBufKind::INDEX_DATA)
            continue;
        if (buffers[eKind] && CheckBuffer(*buffers[eKind], eKind))
            uFullKinds |= 1u << uKind;
    }
    uPending = kWorkPending;
    if (uFullKinds != 0)
        pfnKick(pvUser, uFullKinds >> kFirstPoolBufferKind ? CBufKick::Render : CBufKick::Geometry);
}

void CBUF_MarkKicked(CBUFBuffer& buffer)
{
    buffer.uKickedOffset = buffer.uCheckedOffset;
    CBUF_RefreshReadOffset(buffer);
    buffer.bWritten = false;
}

ZOLSRV_FENCE CBUF_DMAStagedBuffers(const EGLScreenRecord& screen, const CBufArray& buffers)
{
    StagedCopies copies(screen);
    for (CBUFBuffer* psBuffer : buffers) {
        if (!psBuffer || !psBuffer->hStagingDma || !psBuffer->bWritten)
            continue;
        if (psBuffer->bRoundStagedCopies)
            RoundWriteOffset(*psBuffer);
        const bool bWrapped = psBuffer->uStagedOffset > psBuffer->uWriteOffset;
        if (bWrapped)
            copies.Add(*psBuffer, psBuffer->uStagedOffset, psBuffer->uSize);
        copies.Add(*psBuffer, bWrapped ? 0 : psBuffer->uStagedOffset, psBuffer->uWriteOffset);
        psBuffer->uStagedOffset = psBuffer->uCheckedOffset;
    }

    ZOLSRV_FENCE hFence = copies.Submit();
    if (hFence != kNoFence && screen.psConfig->uStagingFlags.None(StagingFlag::KickWaitsForDma)) {
        RM_ANF_Wait(screen, hFence);
        RM_ANF_Close(screen, hFence);
    }
    return hFence;
}
