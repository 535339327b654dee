/*
 * Builds mipmap chains on the CPU, face by face, each level filtered from the one before it.
 * glGenerateMipmapOES flushes renders into the texture, takes the share group's lock and rejects
 * an unsuitable base level; MakeTextureMipmapLevels then runs GenerateFace, which calls
 * GenerateLevel down to one texel. The results lie in host copies marked as pending, and the
 * texture counts as not resident until they are uploaded.
 */
#include "gles1/texture/mipmap.h"

#include <cstdio>

#include "common/services/log.h"
#include "gles1/context/entry_point.h"
#include "gles1/draw/schedule.h"
#include "gles1/texture/binding.h"
#include "gles1/texture/level_transfer.h"
#include "gles1/texture/mipmap_filters.h"

namespace {

constexpr char kCaller[] = "MakeTextureMipmapLevels";

AllocationLabel MakeSourceLabel(const TextureLevel& sSource, TextureSize sNewSize)
{
    AllocationLabel label;
    std::snprintf(label.data(), label.size(), "MakeTexMipLevels ID=%d lvl=%d/%d Size=%dx%d", sSource.psTexture->uName,
                  sSource.uIndex, sSource.psTexture->uLevelCount, sNewSize.uWidth, sNewSize.uHeight);
    return label;
}

// Makes sLevel at half the size of sSource and in its format. A failed read-back raises
// GL_OUT_OF_MEMORY here; the other failures just return false.
bool GenerateLevel(GLES1Context& gc, TextureLevel& sSource, TextureLevel& sLevel, MipmapFilterFunc pfnFilter)
{
    const TextureSize sSize = GetMipSize(SizeOf(sSource), 1);

    // A GPU-only source stays so; its read-back serves this level alone.
    LevelBuffer readBack;
    if (sSource.bGPUOnly && !(readBack = ReadBackLevel(gc, sSource, MakeSourceLabel(sSource, sSize)))) {
        SetError(gc, GL_OUT_OF_MEMORY);
        return false;
    }
    // The read-back buffer belongs to this call and goes when it returns. A source with neither
    // buffer nor host copy fails.
    ZOLSRVMemInfo* const psTexels = readBack ? readBack.get() : sSource.psHostCopy;
    if (!psTexels ||
        !TextureCreateLevel(gc, sLevel, {sSource.eGLFormat, sSource.ePixelFormat, sSource.eDataClass}, sSize))
        return false;

    const CPUMapping from = MapTextureMemory(gc, *psTexels, kCaller);
    // The target is mapped once the source mapping has succeeded, so testing the target alone
    // covers both.
    const CPUMapping to = from ? MapTextureMemory(gc, *sLevel.psHostCopy, kCaller) : CPUMapping();
    if (!to)
        return false;
    pfnFilter(to.Get(), from.Get(), sSource.uWidth, sSource.uHeight);
    sLevel.bPending = true;
    return true;
}

bool GenerateFace(GLES1Context& gc, TextureObject& sTexture, uint32_t uFace)
{
    const TextureLevel& sBase = sTexture.Level(uFace, 0);
    // One filter serves the whole chain, since GenerateLevel gives each level the format of its
    // source.
    const MipmapFilterFunc pfnFilter = FindMipmapFilter(sBase.ePixelFormat);
    if (!pfnFilter) {
        NJ_ERROR("MakeTextureMipmapLevels: Unknown texture format!");
        return false;
    }

    // An 8x4 base has a chain of 4 levels, so this makes 4x2, 2x1 and 1x1. The order matters, as
    // each pass reads what the last one wrote.
    for (uint32_t uLevel = 1; uLevel < GetFullChainLength(SizeOf(sBase)); ++uLevel) {
        if (!GenerateLevel(gc, sTexture.Level(uFace, uLevel - 1), sTexture.Level(uFace, uLevel), pfnFilter))
            return false;
    }
    return true;
}

bool IsDefined(const TextureLevel& sLevel)
{
    return sLevel.ePixelFormat != PixelFormat::None;
}

// Every face has a square base level of one size.
bool IsCubeComplete(const TextureObject& sTexture)
{
    const uint32_t uSide = sTexture.Level(0, 0).uWidth;
    for (uint32_t uFace = 0; uFace < kCubeFaceCount; ++uFace) {
        const TextureLevel& sBase = sTexture.Level(uFace, 0);
        if (!IsDefined(sBase) || SizeOf(sBase) != TextureSize{uSide, uSide})
            return false;
    }
    return true;
}

// A base level that is missing, or that the box filter cannot read, is the application's error, not a lack of memory.
// So is a bound window-system surface, which is a single level.
bool CanGenerate(const TextureObject& sTexture)
{
    if (sTexture.psBoundSurface || (sTexture.IsCubeMap() && !IsCubeComplete(sTexture)))
        return false;
    const TextureLevel& sBase = sTexture.Level(0, 0);
    // One texel passes without a filter, because MakeTextureMipmapLevels returns for it before a
    // filter is looked up.
    return IsDefined(sBase) && (sBase.IsOneTexel() || FindMipmapFilter(sBase.ePixelFormat));
}

} // namespace

bool MakeTextureMipmapLevels(GLES1Context& gc, TextureObject& sTexture, uint32_t uFirstFace, uint32_t uFaceCount)
{
    if (sTexture.psBoundSurface)
        return false;
    if (sTexture.Level(0, 0).IsOneTexel())
        return true;

    const uint32_t uEndFace = uFirstFace + uFaceCount;
    // The requested faces are checked before the first is touched, so an undefined one fails with
    // no level changed.
    for (uint32_t uFace = uFirstFace; uFace < uEndFace; ++uFace) {
        if (!IsDefined(sTexture.Level(uFace, 0))) {
            NJ_ERROR("MakeTextureMipmapLevels: The format of the base level(%d) mipmap is UNKNOWN for face %d", 0,
                     uFace);
            return false;
        }
    }

    // Cleared ahead of the work, so that it also holds when a later level fails and the earlier
    // ones stay.
    sTexture.bResident = false;
    for (uint32_t uFace = uFirstFace; uFace < uEndFace; ++uFace) {
        if (!GenerateFace(gc, sTexture, uFace))
            return false;
    }
    return true;
}

void glGenerateMipmapOES(GLenum target)
{
    WithContext([&](GLES1Context& gc) {
        const bool bKnownTarget = target == GL_TEXTURE_2D || target == GL_TEXTURE_CUBE_MAP_OES;
        TextureObject& sTexture = GetActiveUnitTexture(gc, target == GL_TEXTURE_2D ? TextureTargetIndex::Texture2D
                                                                                   : TextureTargetIndex::CubeMap);
        // The base level may have been rendered into. A flush lets go of the texture lock, so it comes first.
        if (bKnownTarget)
            FlushRenderSurfacesUsingTexture(gc, sTexture);

        const SharedObjectsLock lock(gc);
        NoteTextureChange(gc);
        if (!bKnownTarget)
            return SetError(gc, GL_INVALID_ENUM);
        if (!CanGenerate(sTexture))
            return SetError(gc, GL_INVALID_OPERATION);
        // CanGenerate has ruled out the application's errors, so a failure that is left counts as
        // lack of memory.
        if (!MakeTextureMipmapLevels(gc, sTexture, 0, sTexture.FaceCount()))
            SetError(gc, GL_OUT_OF_MEMORY);
    });
}
