#include "gles1/texture/surface_read.h"

#include <cstdio>

#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "common/services/resource_manager.h"
#include "common/texlayout/twiddle.h"
#include "common/winsys/render_surface.h"
#include "gles1/context/context.h"
#include "gles1/context/device_memory.h"
#include "gles1/draw/attachment_lookup.h"
#include "gles1/draw/drawable_limits.h"
#include "gles1/draw/framebuffer.h"
#include "gles1/draw/schedule.h"
#include "gles1/texture/level_transfer.h"
#include "gles1/texture/residency.h"
#include "gles1/texture/transfer_jobs.h"

namespace {

constexpr char kCaller[] = "GetStridedSurfaceData";

void SelectPreviousBuffer(DrawableParams& sParams)
{
    sParams.eOrientation = sParams.ePrevOrientation;
    sParams.uWidth = sParams.uPrevWidth;
    sParams.uHeight = sParams.uPrevHeight;
    sParams.uStrideInBytes = sParams.uPrevStrideInBytes;
    sParams.uDevAddr = sParams.uPrevDevAddr;
    sParams.hMemory = sParams.hPrevMemory;
    sParams.ePixelFormat = sParams.ePrevPixelFormat;
    sParams.uFBCMode = sParams.uPrevFBCMode;
    sParams.asFBCClearValues = sParams.asPrevFBCClearValues;
    sParams.iAcquireFence = sParams.iPrevAcquireFence;
}

} // namespace

std::optional<DrawableParams> GetReadDrawableParams(const GLES1Context& gc)
{
    const RenderSurface* const psSurface = gc.psReadParams->psRenderSurface;
    if (!gc.sFramebuffer.IsDefaultBound() || !psSurface || psSurface->bDrawableParamsValid)
        return *gc.psReadParams;

    DrawableParams sParams;
    if (!KEGLGetDrawableParameters(psSurface->psDrawable, &sParams, DrawableUse::Read))
        return std::nullopt;
    if (sParams.uPrevDevAddr != sParams.uDevAddr)
        SelectPreviousBuffer(sParams);
    if (!IsDrawableAddressable(sParams)) {
        NJ_ERROR("GetReadDrawableParams: Drawable too large for the hardware");
        return std::nullopt;
    }
    return sParams;
}

RMResource& GetReadColourResource(const GLES1Context& gc, const DrawableParams& sSurface)
{
    Attachment* const psColour = gc.sFramebuffer.psBound->apsAttachments[kColourSlot];
    return psColour ? GetAttachmentSurface(*psColour) : sSurface.psRenderSurface->sResource;
}

bool FinishSurfaceWrites(GLES1Context& gc, const DrawableParams& sSurface)
{
    if (!FlushRenderSurface(gc, *sSurface.psRenderSurface, kRenderAndWait))
        return false;
    if (AttachedTexture(gc.sFramebuffer.psBound->apsAttachments[kColourSlot]))
        WaitForTransferQueue(gc);
    if (sSurface.iAcquireFence != kNoFence)
        RM_ANF_Wait(*gc.psScreen, sSurface.iAcquireFence);
    return true;
}

StridedSurfaceData::StridedSurfaceData(GLES1Context& gc, const DrawableParams& sSurface, MemoryKind eFreeKind)
    : m_gc(gc), m_sSurface(sSurface), m_pPixels(GetStridedSurfaceData(eFreeKind))
{}

const uint8_t* StridedSurfaceData::GetStridedSurfaceData(MemoryKind eFreeKind)
{
    if (m_sSurface.uFBCMode != kFBCModeNone)
        return Decompress(eFreeKind);

    const uint8_t* const pMemory = MapSurface();
    if (!pMemory) {
        ReportMappingFailure(m_gc, kCaller);
        return nullptr;
    }
    const uint8_t* const pPixels = pMemory + m_sSurface.uByteOffset;
    return m_sSurface.eLayout == MemoryLayout::Twiddled ? Untwiddle(pPixels) : pPixels;
}

const uint8_t* StridedSurfaceData::MapSurface()
{
    EGLDrawable* const psWindow = m_sSurface.psRenderSurface->psDrawable;
    if (!psWindow) {
        m_mapping = CPUMapping(m_sSurface.hMemory);
        return m_mapping.Get();
    }

    void* pvMemory = nullptr;
    if (!KEGLAcquireSurfaceCPUMapping(psWindow, m_sSurface.hMemory, &pvMemory))
        return nullptr;
    m_psMappedWindow = psWindow;
    return static_cast<const uint8_t*>(pvMemory);
}

void StridedSurfaceData::UnmapWindow()
{
    if (m_psMappedWindow)
        KEGLReleaseSurfaceCPUMapping(m_psMappedWindow, m_sSurface.hMemory);
}

// The attachment may have been redefined since it was described, so only the description counts.
const uint8_t* StridedSurfaceData::Untwiddle(const uint8_t* pTwiddled)
{
    m_pUntwiddled = TryNewUninitialisedArray<uint8_t>(size_t{m_sSurface.uStrideInBytes} * m_sSurface.uHeight);
    if (!m_pUntwiddled) {
        SetError(m_gc, GL_OUT_OF_MEMORY);
        return nullptr;
    }

    const uint32_t uPitch = m_sSurface.uStrideInBytes / BytesPerTexel(m_sSurface.ePixelFormat);
    if (QAVUnTwiddleTexture(m_sSurface.ePixelFormat, m_sSurface.uWidth, m_sSurface.uHeight, uPitch, m_pUntwiddled.get(),
                            pTwiddled))
        return m_pUntwiddled.get();
    NJ_ERROR("GetStridedSurfaceData: Unsupported pixel format");
    return nullptr;
}

const uint8_t* StridedSurfaceData::Decompress(MemoryKind eFreeKind)
{
    constexpr MemAllocFlags kFlags = MemAlloc::GpuReadWrite | MemAlloc::CpuRead | MemAlloc::GpuCacheIncoherent;

    const DrawableSource sSource = DescribeDrawable(m_gc, m_sSurface);
    const TQSurface& sFrom = sSource.sSurface;
    const TextureSize sSize{sFrom.uWidth, sFrom.uHeight};

    char szLabel[80];
    std::snprintf(szLabel, sizeof(szLabel), "GetStridedSurfaceData mem for decompressed data %dx%d", m_sSurface.uWidth,
                  m_sSurface.uHeight);
    ZOLSRVMemInfo* psMemory = nullptr;
    if (GLES1AllocDeviceMem(m_gc, m_gc.psScreen->hGeneralHeap, kFlags,
                            uint64_t{sSize.uHeight} * m_sSurface.uStrideInBytes, kTextureAlignment, szLabel, psMemory,
                            MemoryKind::DecompressionBuffer) != ZOLSRV_OK) {
        NJ_ERROR("GetStridedSurfaceData: Device memory allocation failed");
        SetError(m_gc, GL_OUT_OF_MEMORY);
        return nullptr;
    }
    m_decompressed = LevelBuffer(psMemory, {&m_gc, eFreeKind});
    if (!(m_mapping = MapTextureMemory(m_gc, *psMemory, kCaller)))
        return nullptr;

    TQSurface sTo = DescribeBuffer(*psMemory, m_sSurface.ePixelFormat, sSize);
    sTo.uStrideInTexels = sFrom.uStrideInTexels;
    if (TQMBlitSurface(m_gc, sSize, sFrom, sTo,
                       {.psRead = &GetReadColourResource(m_gc, m_sSurface), .psDescriptor = sSource.psDescriptor}) &&
        WaitForTransferQueue(m_gc))
        return m_mapping.Get();
    NJ_ERROR("GetStridedSurfaceData: TQMBlitTextureLevel failed");
    return nullptr;
}
