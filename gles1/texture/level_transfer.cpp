/*
 * Moves whole levels between linear host copies and the texture's storage. Each direction tries
 * the transfer queue first where the hints enable it, and falls back to the CPU when the queue
 * refuses. The CPU paths wait for the queue before they map anything, and go through a temporary
 * buffer when a twiddled level has a different texel size in the storage. A successful upload
 * leaves the level GPU-only, while a failed one leaves its host copy in place.
 */
#include "gles1/texture/level_transfer.h"

#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "common/services/rm_wait.h"
#include "common/texlayout/twiddle.h"
#include "gles1/context/context.h"
#include "gles1/texture/level_mapping.h"
#include "gles1/texture/transfer_jobs.h"

namespace {

// A 24-bit level has a fourth byte in the storage.
bool IsWidenedInStorage(const TextureLevel& sLevel)
{
    // The conversions chosen by this test assume RGB8 in the level and RGBX8 in the texture, so no
    // other pair of formats may differ here.
    return sLevel.ePixelFormat != sLevel.psTexture->ePixelFormat;
}

size_t GetStoredRowBytes(const TextureLevel& sLevel)
{
    // Differs from GetRowPitch for a widened level: 5 texels take 15 bytes per row in the host
    // copy and 20 here.
    return size_t{sLevel.uWidth} * BytesPerTexel(sLevel.psTexture->ePixelFormat);
}

std::unique_ptr<uint8_t[]> AllocWidenedCopy(const TextureLevel& sLevel, const char* pszCaller)
{
    // The contents may start undefined, because the conversion or the untwiddling fills the rows
    // before they are read.
    auto pBuffer = TryNewUninitialisedArray<uint8_t>(GetStoredRowBytes(sLevel) * sLevel.uHeight);
    if (!pBuffer)
        NJ_ERROR("%s: Failed to allocate device memory for temporary buffer", pszCaller);
    return pBuffer;
}

TexelRows MakeRows(const GLES1Context& gc, const TextureLevel& sLevel, uint8_t* pDest, size_t uDestPitch,
                   const uint8_t* pSource, size_t uSourceStride)
{
    return {pDest, uDestPitch, pSource, uSourceStride, sLevel.uWidth, sLevel.uHeight, TraceFor(gc, *sLevel.psTexture)};
}

bool TwiddleLevel(GLES1Context& gc, const TextureLevel& sLevel, uint8_t* pStored, const uint8_t* pRows)
{
    // Declared outside the branch because pRows may point into it until the twiddling is done.
    std::unique_ptr<uint8_t[]> pWidened;
    if (IsWidenedInStorage(sLevel)) {
        pWidened = AllocWidenedCopy(sLevel, "TranslateLevel");
        if (!pWidened)
            return false;
        // Widening comes first, since the twiddler is told the storage's format and so reads four
        // bytes per texel.
        ConvertRGB8ToRGBX8(MakeRows(gc, sLevel, pWidened.get(), GetStoredRowBytes(sLevel), pRows, GetRowPitch(sLevel)));
        pRows = pWidened.get();
    }

    if (QAVTwiddleTexture(sLevel.psTexture->ePixelFormat, sLevel.uWidth, sLevel.uHeight, sLevel.uWidth, pStored, pRows))
        return true;
    NJ_ERROR("TranslateLevel: QAVTwiddleTexture() failed");
    return false;
}

bool UntwiddleLevel(GLES1Context& gc, const TextureLevel& sLevel, uint8_t* pRows, const uint8_t* pStored,
                    const char* pszCaller)
{
    std::unique_ptr<uint8_t[]> pWidened;
    if (IsWidenedInStorage(sLevel)) {
        // The untwiddler writes texels in the storage's format. The caller's rows have room for
        // three bytes per texel, so the four-byte ones land here first and are narrowed
        // afterwards.
        pWidened = AllocWidenedCopy(sLevel, pszCaller);
        if (!pWidened)
            return false;
    }

    if (!QAVUnTwiddleTexture(sLevel.psTexture->ePixelFormat, sLevel.uWidth, sLevel.uHeight, sLevel.uWidth,
                             pWidened ? pWidened.get() : pRows, pStored)) {
        NJ_ERROR("%s: QAVUnTwiddleTexture() failed", pszCaller);
        return false;
    }
    if (pWidened) {
        ConvertTexels<PixelFormat::RGBX8, PixelFormat::RGB8>(
            MakeRows(gc, sLevel, pRows, GetRowPitch(sLevel), pWidened.get(), GetStoredRowBytes(sLevel)));
    }
    return true;
}

// Levels below one tile lie uncompressed even in compressed storage, but an image does not say where its headers end.
bool IsCompressedInStorage(const TextureLevel& sLevel)
{
    const TextureObject& sTexture = *sLevel.psTexture;
    if (sTexture.psImageTarget)
        return sTexture.sFBC.uMode != kFBCModeNone;
    return TextureLevelCoversTile(sTexture.sFBC.uMode, sLevel.uWidth, sLevel.uHeight,
                                  GetPixelFormatFlags(sTexture.ePixelFormat).uBitsPerPixel, MemoryLayout::Twiddled);
}

bool WriteLevelOnCPU(GLES1Context& gc, const TextureLevel& sLevel)
{
    // The CPU writes plain twiddled or linear texels, which compressed storage cannot take, so
    // such a level depends on the queue.
    if (IsCompressedInStorage(sLevel)) {
        NJ_ERROR("TranslateLevel: TQ didn't handle FBCDC upload");
        return false;
    }

    // A copy from a ghost may still be on its way into this storage.
    WaitForTransferQueue(gc);

    const CPUMapping host = MapTextureMemory(gc, *sLevel.psHostCopy, "TranslateLevel");
    if (!host)
        return false;
    const StoredLevelMapping stored(gc, sLevel, "TranslateLevel");
    if (!stored)
        return false;
    if (!stored.IsLinear())
        return TwiddleLevel(gc, sLevel, stored.Texels(), host.Get());

    const TexelRows sRows = MakeRows(gc, sLevel, stored.Texels(), stored.Pitch(), host.Get(), GetRowPitch(sLevel));
    if (IsWidenedInStorage(sLevel))
        ConvertRGB8ToRGBX8(sRows);
    else
        CopyTexelRows(sRows, BytesPerTexel(sLevel.ePixelFormat));
    return true;
}

bool ReadLevelThroughQueue(GLES1Context& gc, TextureLevel& sLevel, ZOLSRVMemInfo& sDest)
{
    TextureSize sSize = SizeOf(sLevel);
    TQSurface sFrom = DescribeStoredLevel(sLevel);
    TQSurface sTo = DescribeBuffer(sDest, sLevel.ePixelFormat, sSize);

    // The queue makes the same exchange of block orders in either direction, so the sides are named as for an upload.
    // That exchange maps only the whole power-of-two area onto itself.
    if (sTo.eLayout == MemoryLayout::BlocksYFirst) {
        std::swap(sFrom.eLayout, sTo.eLayout);
        // A 20 by 12 level is copied as 32 by 16. The destination has room for this because
        // GetHostCopyBytes rounds the block counts of these formats in the same way.
        sSize = RoundToPowersOfTwo(sSize);
        sFrom.uWidth = sSize.uWidth;
        sFrom.uHeight = sSize.uHeight;
    }
    // The blit only queues the copy. The wait makes the texels present in sDest on return, as the
    // caller may map it at once.
    return TQMBlitSurface(gc, sSize, sFrom, sTo, {&sLevel.psTexture->sResource, &sLevel.sResource}) &&
           WaitForTransferQueue(gc);
}

} // namespace

bool TranslateLevel(GLES1Context& gc, TextureLevel& sLevel)
{
    // Both ways of writing address the storage by the level's own description, so a level that
    // does not fit has to be turned away before either runs.
    if (!LevelFitsStorage(sLevel))
        return false;

    if (gc.sAppHints.uTQEnables & kTQEnableUpload && QueueHostCopyUpload(gc, sLevel))
        return true;
    if (!WriteLevelOnCPU(gc, sLevel))
        return false;
    // WriteLevelOnCPU has already let go of its mappings, so the host copy can be freed at once.
    MakeLevelGPUOnly(gc, sLevel);
    return true;
}

bool QueueHostCopyUpload(GLES1Context& gc, TextureLevel& sLevel)
{
    if (!TQTextureUpload(gc, *sLevel.psHostCopy, sLevel, {0, 0, SizeOf(sLevel)}))
        return false;
    // The queue owns the memory from here on. Were the pointer still set, MakeLevelGPUOnly would
    // free a buffer that the queue may still be reading.
    sLevel.psHostCopy = nullptr;
    MakeLevelGPUOnly(gc, sLevel);
    return true;
}

bool ReadLevelOnCPU(GLES1Context& gc, const TextureLevel& sLevel, ZOLSRVMemInfo& sDest, const char* pszCaller)
{
    // Stricter than the test for writing: the mode of the texture decides, even for a level too
    // small to be compressed.
    if (sLevel.psTexture->sFBC.uMode != kFBCModeNone)
        return false;
    WaitForTransferQueue(gc);

    const CPUMapping host = MapTextureMemory(gc, sDest, pszCaller);
    if (!host)
        return false;
    const StoredLevelMapping stored(gc, sLevel, pszCaller);
    if (!stored)
        return false;
    if (!stored.IsLinear())
        return UntwiddleLevel(gc, sLevel, host.Get(), stored.Texels(), pszCaller);

    CopyTexelRows(MakeRows(gc, sLevel, host.Get(), GetRowPitch(sLevel), stored.Texels(), stored.Pitch()),
                  BytesPerTexel(sLevel.ePixelFormat));
    return true;
}

bool ReadBackTextureData(GLES1Context& gc, TextureLevel& sLevel, ZOLSRVMemInfo& sDest)
{
    const EGLImageSourceInfo* const psImage = sLevel.psTexture->psImageTarget;
    // The queue path does not go through StoredLevelMapping, so the layout is tested here for both
    // paths.
    if (psImage && !CheckImageLayout(*psImage, __func__))
        return false;
    return (gc.sAppHints.uTQEnables & kTQEnableReadBack && ReadLevelThroughQueue(gc, sLevel, sDest)) ||
           ReadLevelOnCPU(gc, sLevel, sDest, __func__);
}

LevelBuffer ReadBackLevel(GLES1Context& gc, TextureLevel& sLevel, const AllocationLabel& label)
{
    LevelBuffer buffer = AllocLevelBuffer(gc, *sLevel.psTexture, sLevel.uSize, label);
    if (!buffer)
        return nullptr;
    // A GPU-only level's renders write the texture's storage. Waiting for kicked work needs no surface's mutex, so the
    // texture lock is held throughout and the storage stays as the caller found it.
    RM_WaitResourceKickedUses(gc, sLevel.psTexture->sResource);
    // Uses can be recorded on the texture or on the single level, so both are waited for.
    RM_WaitResourceKickedUses(gc, sLevel.sResource);
    // On failure the buffer goes out of scope here and its deleter frees the memory.
    return ReadBackTextureData(gc, sLevel, *buffer) ? std::move(buffer) : nullptr;
}
