/*
 * Keeps the description of each texture level, its optional host copy in device memory, and the
 * flags that make later draws look at the texture again. A level owns its host copy through a raw
 * pointer, while LevelBuffer holds the same memory during the steps that can still fail.
 * Redefining a level frees the old copy, allocates a new one if wanted, writes the description and
 * then requests a consistency check.
 */
#include "gles1/texture/level.h"

#include <cstdio>

#include "common/services/log.h"
#include "gles1/context/context.h"
#include "gles1/context/device_memory.h"

namespace {

uint32_t GetHostCopyBytes(PixelFormat eFormat, TextureSize sSize)
{
    TextureSize sBlocks = CountBlocks(eFormat, sSize);

    // These blocks arrive twiddled, and are addressed as in an image whose sides are powers of two.
    if (GetPixelFormatFlags(eFormat).uFlags.Any(PixelFormatFlag::BlocksYFirst))
        sBlocks = RoundToPowersOfTwo(sBlocks);
    return sBlocks.uWidth * sBlocks.uHeight * BytesPerTexel(eFormat);
}

void EmptyLevel(GLES1Context& gc, TextureLevel& sLevel)
{
    FreeHostCopy(gc, sLevel);
    sLevel.bGPUOnly = false;
    DescribeLevel(sLevel, {}, {});
}

} // namespace

void TextureMemoryDeleter::operator()(ZOLSRVMemInfo* psMemory) const
{
    GLES1FreeDeviceMem(*psContext, psMemory, eKind);
}

MemoryKind GetTextureMemoryKind(const TextureObject& sTexture)
{
    // Indexed by the target's underlying value, so the entries must stay in the order of that
    // enumeration.
    constexpr MemoryKind TextureMemoryKindTable[kTextureTargetCount] = {
        MemoryKind::Texture2D, MemoryKind::TextureCubeMap, MemoryKind::Texture};
    return TextureMemoryKindTable[ToUnderlying(sTexture.eTarget)];
}

CopyTrace TraceFor(const GLES1Context& gc, const TextureObject& sTexture)
{
    return {TrackerFor(gc), GetTextureMemoryKind(sTexture)};
}

AllocationLabel MakeLevelLabel(const char* pszCaller, const TextureLevel& sLevel, TextureSize sSize)
{
    AllocationLabel label;
    // An overlong text is cut to the array's 64 bytes and still ends in a zero, so a long caller
    // name costs only the tail of the label.
    std::snprintf(label.data(), label.size(), "%s ID=%d Miplvl=%dof%d Size=%dx%d", pszCaller, sLevel.psTexture->uName,
                  sLevel.uIndex, sLevel.psTexture->uLevelCount, sSize.uWidth, sSize.uHeight);
    return label;
}

LevelBuffer AllocLevelBuffer(GLES1Context& gc, const TextureObject& sTexture, uint64_t uBytes,
                             const AllocationLabel& label)
{
    const MemoryKind eKind = GetTextureMemoryKind(sTexture);
    ZOLSRVMemInfo* psMemory = nullptr;
    GLES1AllocDeviceMem(gc, gc.psScreen->hGeneralHeap, MemAlloc::GpuInputOutput, uBytes, kTextureAlignment,
                        label.data(), psMemory, eKind);
    // The deleter remembers the context and kind used here, so a buffer dropped on an error path
    // is freed under the kind it was allocated with.
    return LevelBuffer(psMemory, {&gc, eKind});
}

void ReportMappingFailure(GLES1Context& gc, const char* pszCaller)
{
    NJ_ERROR("%s: Failed to acquire CPU mapping", pszCaller);
    SetError(gc, GL_OUT_OF_MEMORY);
}

CPUMapping MapTextureMemory(GLES1Context& gc, ZOLSRVMemInfo& sMemory, const char* pszCaller)
{
    CPUMapping mapping(sMemory);
    if (!mapping)
        ReportMappingFailure(gc, pszCaller);
    return mapping;
}

bool CheckLevelSize(GLES1Context& gc, uint32_t uMipLevel, TextureSize sSize)
{
    // The limit halves with each level. If the largest base side were 4096, level 3 would accept
    // sides up to 512.
    const uint32_t uLimit = kMaxTextureSize >> uMipLevel;
    if (sSize.uWidth <= uLimit && sSize.uHeight <= uLimit)
        return true;
    SetError(gc, GL_INVALID_VALUE);
    return false;
}

bool TextureCreateLevel(GLES1Context& gc, TextureLevel& sLevel, const LevelFormat& sFormat, TextureSize sSize,
                        HostCopyAllocation eAllocation)
{
    if (!CheckLevelSize(gc, sLevel.MipLevel(), sSize))
        return false;

    if (sSize.IsEmpty()) {
        EmptyLevel(gc, sLevel);
    } else {
        // The old copy goes before the new one is requested, so a failed allocation leaves the
        // level with its old description but without a host copy.
        FreeHostCopy(gc, sLevel);
        if (eAllocation == HostCopyAllocation::Allocate) {
            LevelBuffer buffer = AllocLevelBuffer(gc, *sLevel.psTexture, GetHostCopyBytes(sFormat.ePixelFormat, sSize),
                                                  MakeLevelLabel(__func__, sLevel, sSize));
            if (!buffer) {
                SetError(gc, GL_OUT_OF_MEMORY);
                return false;
            }
            sLevel.psHostCopy = buffer.release();
            // FreeHostCopy has left bPending false, which suits texels that are still undefined;
            // WriteHostCopy sets it once there is something to upload.
            sLevel.bGPUOnly = false;
        }
        DescribeLevel(sLevel, sFormat, sSize);
    }
    RequestConsistencyCheck(gc, *sLevel.psTexture);
    return true;
}

void DescribeLevel(TextureLevel& sLevel, const LevelFormat& sFormat, TextureSize sSize)
{
    sLevel.uWidth = sSize.uWidth;
    sLevel.uHeight = sSize.uHeight;
    sLevel.uRoundedWidth = RoundToPowerOfTwo(sSize.uWidth);
    sLevel.uRoundedHeight = RoundToPowerOfTwo(sSize.uHeight);
    // This is the size TextureCreateLevel allocates for the same format and size, and readbacks
    // later allocate their buffers by it.
    sLevel.uSize = GetHostCopyBytes(sFormat.ePixelFormat, sSize);
    sLevel.eGLFormat = sFormat.eGLFormat;
    sLevel.ePixelFormat = sFormat.ePixelFormat;
    sLevel.eDataClass = sFormat.eDataClass;
}

void ResetTextureLevels(GLES1Context& gc, TextureObject& sTexture)
{
    for (TextureLevel& sLevel : sTexture.Levels())
        EmptyLevel(gc, sLevel);
}

void FreeHostCopy(GLES1Context& gc, TextureLevel& sLevel)
{
    // The pointer is cleared before the free runs, so the level never refers to freed memory.
    // Without a host copy nothing can be waiting for upload, hence the reset of bPending in either
    // case.
    if (sLevel.psHostCopy)
        GLES1FreeDeviceMem(gc, std::exchange(sLevel.psHostCopy, nullptr), GetTextureMemoryKind(*sLevel.psTexture));
    sLevel.bPending = false;
}

void AdoptHostCopy(TextureLevel& sLevel, LevelBuffer buffer)
{
    // The old pointer is overwritten without being freed, so the level must have no host copy on
    // entry.
    sLevel.psHostCopy = buffer.release();
    sLevel.bGPUOnly = false;
    sLevel.bPending = true;
}

void MakeLevelGPUOnly(GLES1Context& gc, TextureLevel& sLevel)
{
    FreeHostCopy(gc, sLevel);
    sLevel.bGPUOnly = true;
}

void NoteTextureChange(GLES1Context& gc)
{
    // A call that EGL makes on a context current on another thread leaves that context's flags to its own thread: the
    // generation has its next draw look at the textures again.
    if (&gc == CurrentContext())
        gc.uDirtyFlags |= GLES_DIRTYFLAG_TEXTURE_STATE;
    PublishTextureChange(*gc.psSharedState);
}

void RequestConsistencyCheck(GLES1Context& gc, TextureObject& sTexture)
{
    // Forgets the result of the earlier check, so it cannot be reused after the levels have
    // changed.
    sTexture.eConsistency = TextureConsistency::Unknown;
    NoteTextureChange(gc);
}

void RequestUpload(GLES1Context& gc, TextureLevel& sLevel)
{
    InvalidateAttachedFBOs(gc, sLevel);
    sLevel.psTexture->bResident = false;
    NoteTextureChange(gc);
    gc.uDirtyFlags |= GLES_DIRTYFLAG_FRAGMENT_PROGRAM;
}
