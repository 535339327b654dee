// Carries a texture's texels over from storage that has just gone to a ghost.
#include <algorithm>

#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "common/services/resource_manager.h"
#include "gles1/context/context.h"
#include "gles1/texture/level_transfer.h"
#include "gles1/texture/transfer_jobs.h"

namespace {

// The two differ in compression when the FBC table has filled up, or emptied, since the old one was made.
bool HasSameLayout(const OldStorage& sOld, const TextureObject& sTexture)
{
    return sOld.uFBCMode == sTexture.sFBC.uMode && sOld.bSparse == sTexture.bSparse;
}

uint64_t GetCommonSize(const OldStorage& sOld, const TextureObject& sTexture)
{
    return std::min(sOld.psMemory->uSize, sTexture.psMemory->uSize);
}

bool QueueWholeCopy(GLES1Context& gc, const OldStorage& sOld, RMResource& sOldResource, TextureObject& sTexture)
{
    const TQCompletion sCompletion{.apsRead = {&sOldResource}, .psWritten = &sTexture.sResource};
    return TQMBlitData(&gc, kTQMTransferFlags, sOld.psMemory->hMemDesc, 0, sTexture.psMemory->hMemDesc, 0,
                       GetCommonSize(sOld, sTexture), 1, &sCompletion, 0) != 0;
}

// Touches only texels, and so no page that is not backed.
bool QueueLevelCopies(GLES1Context& gc, const OldStorage& sOld, RMResource& sOldResource, TextureObject& sTexture)
{
    const uint64_t uOldFaceStride =
        TextureLevelAlign(sOld.eFaceAlignment, CalculateTextureMemorySize(sTexture, sTexture.uLevelCount));

    for (const TextureLevel& sLevel : sTexture.Levels()) {
        if (!sLevel.bGPUOnly)
            continue;

        const TQSurface sTo = DescribeStoredLevel(sLevel);
        TQSurface sFrom = sTo;
        sFrom.uDevAddr =
            sOld.psMemory->uDevVAddr + sLevel.Face() * uOldFaceStride + GetLevelOffset(sTexture, 0, sLevel.MipLevel());
        sFrom.hMemory = sOld.psMemory->hMemDesc;
        sFrom.uFBCMode = sOld.uFBCMode;
        if (!TQMBlitSurface(gc, SizeOf(sLevel), sFrom, sTo, {&sOldResource, &sTexture.sResource})) {
            NJ_ERROR("CopyTextureDataHWTQ: TQBlit Failed layer %d level %d", sLevel.Face(), sLevel.MipLevel());
            return false;
        }
    }
    return true;
}

template <typename Copy>
bool CopyMapped(GLES1Context& gc, const OldStorage& sOld, const TextureObject& sTexture, const char* pszCaller,
                Copy copy)
{
    const CPUMapping to = MapTextureMemory(gc, *sTexture.psMemory, pszCaller);
    const CPUMapping from = to ? MapTextureMemory(gc, *sOld.psMemory, pszCaller) : CPUMapping();
    if (!from)
        return false;

    const CopyTrace sTrace = TraceFor(gc, sTexture);
    copy([&](size_t uOffset, size_t uBytes) { sTrace.Copy(to.Get() + uOffset, from.Get() + uOffset, uBytes); });
    return true;
}

// Copies each run of backed pages in one piece.
bool CopyTwiddledTextureDataSW(GLES1Context& gc, const OldStorage& sOld, const TextureObject& sTexture)
{
    const uint32_t uPageCount = CalcTextureSizeInPages(sTexture);
    const auto abPageUsed = TryNewArray<uint8_t>(uPageCount);
    if (!abPageUsed)
        return false;
    uint8_t* const pFirst = abPageUsed.get();
    uint8_t* const pEnd = pFirst + uPageCount;
    CalculateUsedTexturePages(sTexture, {pFirst, pEnd});

    const size_t uPageSize = ZOLSRVGetOSPageSize();
    return CopyMapped(gc, sOld, sTexture, __func__, [&](auto copyRange) {
        for (uint8_t* pRun = std::find(pFirst, pEnd, true); pRun != pEnd;) {
            uint8_t* const pRunEnd = std::find(pRun, pEnd, false);
            copyRange((pRun - pFirst) * uPageSize, (pRunEnd - pRun) * uPageSize);
            pRun = std::find(pRunEnd, pEnd, true);
        }
    });
}

} // namespace

bool CopyTextureData(GLES1Context& gc, const OldStorage& sOld, RMResource& sOldResource, TextureObject& sTexture)
{
    const bool bSameLayout = HasSameLayout(sOld, sTexture);
    const bool bInOnePiece = bSameLayout && !sTexture.bSparse;
    if (gc.sAppHints.uTQEnables & kTQEnableStorageCopy &&
        (bInOnePiece ? QueueWholeCopy : QueueLevelCopies)(gc, sOld, sOldResource, sTexture))
        return true;
    if (!bSameLayout)
        return false;

    // Renders and transfers may still be writing the old storage.
    if (RM_IsResourceBusy3D(gc, sOldResource, ResourceAccess::Write))
        WaitForSingleHWQueue(gc, *gc.ps3DQueue);
    WaitForTransferQueue(gc);

    if (bInOnePiece)
        return CopyMapped(gc, sOld, sTexture, __func__,
                          [&](auto copyRange) { copyRange(0, GetCommonSize(sOld, sTexture)); });
    if (CopyTwiddledTextureDataSW(gc, sOld, sTexture))
        return true;
    NJ_ERROR("CopyTextureData: Failed to copy sparse texture");
    return false;
}
