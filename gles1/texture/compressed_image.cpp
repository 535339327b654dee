// glCompressedTexImage2D and glCompressedTexSubImage2D.
#include <algorithm>

#include "gles1/context/entry_point.h"
#include "gles1/texture/compressed_formats.h"
#include "gles1/texture/level_update.h"
#include "gles1/texture/residency.h"
#include "gles1/texture/validate.h"

namespace {

constexpr char kImageCaller[] = "glCompressedTexImage2D";

// The arguments of one glCompressedTexImage2D call. A null pData defines a level without giving it
// texels.
struct CompressedImage {
    TextureSize sSize;
    GLsizei iBytes;
    const uint8_t* pData;

    // iBytes keeps the sign the client gave it, and cmp_equal compares by value: -1 equals no
    // uBytes, where a plain comparison would turn it into a huge unsigned number.
    bool HasBytes(uint64_t uBytes) const { return std::cmp_equal(iBytes, uBytes); }
};

// Null also when the format is not a block format, so a caller answers a disallowed format just
// like an unknown one. ETC1 does not depend on the hint.
const BlockFormat* FindAllowedBlockFormat(const GLES1Context& gc, GLenum eInternalFormat)
{
    const BlockFormat* const psFormat = FindBlockFormat(eInternalFormat);
    return psFormat && (gc.sAppHints.bAllowZOLTC || !psFormat->IsZOLTC()) ? psFormat : nullptr;
}

// False when the call has nothing more to do, whether or not it has failed.
template <typename Fill>
bool DefineLevel(GLES1Context& gc, TextureLevel& sLevel, const LevelFormat& sFormat, TextureSize sSize, bool bHasData,
                 Fill fill)
{
    // Requested before anything can fail, so the request stands even when the level ends up
    // without texels.
    RequestUpload(gc, sLevel);
    if (!TextureCreateLevel(gc, sLevel, sFormat, sSize) || !sLevel.psHostCopy || !bHasData)
        return false;

    // The fill writes straight into the host copy. bPending is set only after it, so a failed
    // mapping does not mark texels that were never written.
    const CPUMapping mapping = MapTextureMemory(gc, *sLevel.psHostCopy, kImageCaller);
    if (!mapping)
        return false;
    fill(mapping.Get());
    sLevel.bPending = true;
    return true;
}

// The caller works out bSizeMatches first. A wrong imageSize ends the call before
// BeginRespecification, so the old level is still untouched.
bool BeginImage(GLES1Context& gc, TextureLevel& sLevel, TextureSize sSize, bool bSizeMatches)
{
    if (!bSizeMatches)
        SetError(gc, GL_INVALID_VALUE);
    return bSizeMatches && CheckLevelSize(gc, sLevel.MipLevel(), sSize) && BeginRespecification(gc, sLevel);
}

// A texture whose first images have arrived complete down to one texel is uploaded at once, which frees its host
// copies.
void MakeResidentEarly(GLES1Context& gc, TextureObject& sTexture)
{
    if (sTexture.psMemory || CheckTextureConsistency(gc, sTexture) != TextureConsistency::Complete)
        return;

    // Walks down from level 0. A larger level without a host copy ends the walk with no upload;
    // reaching the one-texel level, such as level 3 of an 8x8 texture, triggers it.
    for (const TextureLevel& sLevel : sTexture.Levels().first(kMaxTextureLevels)) {
        if (sLevel.IsOneTexel())
            TextureMakeResident(gc, sTexture);
        if (sLevel.IsOneTexel() || !sLevel.psHostCopy)
            return;
    }
}

// An image of more than one level must hold the whole chain.
bool PalettedSizeMatches(const PalettedFormat& sFormat, uint32_t uLevelCount, const CompressedImage& sImage)
{
    // A single level may be the base of any size, but a 4x4 image given with three levels passes
    // because its full chain is 4x4, 2x2, 1x1.
    if (uLevelCount > 1 && uLevelCount != GetFullChainLength(sImage.sSize))
        return false;

    // The base counts for at least one index byte, even if its size needs none. With 8-bit indices
    // and a 1024-byte palette, a three-level 4x4 image needs 1024 + 16 + 4 + 1 = 1045 bytes.
    uint64_t uIndexBytes = std::max<uint64_t>(sFormat.IndexBytes(sImage.sSize), 1);
    for (uint32_t uLevel = 1; uLevel < uLevelCount; ++uLevel)
        uIndexBytes += sFormat.IndexBytes(GetMipSize(sImage.sSize, uLevel));
    return sImage.HasBytes(sFormat.uPaletteBytes + uIndexBytes);
}

// Expands one palette and the index runs behind it into uLevelCount consecutive levels, starting
// at sBase. The levels must lie next to each other in memory, since they are walked as a span.
void SpecifyPalettedImage(GLES1Context& gc, TextureLevel& sBase, const PalettedFormat& sFormat, uint32_t uLevelCount,
                          const CompressedImage& sImage)
{
    if (!BeginImage(gc, sBase, sImage.sSize, PalettedSizeMatches(sFormat, uLevelCount, sImage)))
        return;

    const LevelFormat sLevelFormat{sFormat.eInternalFormat, sFormat.eLevelFormat,
                                   QAVPixFmtsGetDataType(sFormat.eLevelFormat)};
    TextureSize sSize = sImage.sSize;
    // The palette comes first in the client data and serves every level; the indices of the base
    // follow it directly.
    uint64_t uIndexOffset = sFormat.uPaletteBytes;
    for (TextureLevel& sLevel : std::span(&sBase, uLevelCount)) {
        // The lambda reads the offset and size by reference, which is right because DefineLevel
        // runs it before they move on to the next level.
        if (!DefineLevel(gc, sLevel, sLevelFormat, sSize, sImage.pData != nullptr, [&](uint8_t* pTexels) {
                sFormat.pfnDecode(pTexels, sImage.pData + uIndexOffset, size_t{sSize.uWidth} * sSize.uHeight,
                                  sImage.pData);
            }))
            return;
        // Advances by the same amounts that PalettedSizeMatches added up, which keeps the reads
        // within imageSize. For the 4x4 example the offsets are 1024, 1040 and 1044.
        uIndexOffset += sFormat.IndexBytes(sSize);
        sSize = GetMipSize(sSize, 1);
    }
    // Reached only when each level was filled.
    MakeResidentEarly(gc, *sBase.psTexture);
}

void SpecifyBlockImage(GLES1Context& gc, TextureLevel& sLevel, const BlockFormat& sFormat,
                       const CompressedImage& sImage)
{
    if (!BeginImage(gc, sLevel, sImage.sSize, sImage.HasBytes(sFormat.ImageBytes(sImage.sSize))))
        return;

    const bool bFilled =
        DefineLevel(gc, sLevel, sFormat.sLevelFormat, sImage.sSize, sImage.pData != nullptr, [&](uint8_t* pBlocks) {
            sFormat.CopyBlocks(pBlocks, sImage.pData, sImage.sSize, TraceFor(gc, *sLevel.psTexture));
        });
    // A chain sent in order, from either end, is completed by level 0 or by the one-texel level,
    // so the consistency check is spared for the levels between.
    if (bFilled && (sLevel.MipLevel() == 0 || sLevel.IsOneTexel()))
        MakeResidentEarly(gc, *sLevel.psTexture);
}

// Rewrites the whole level, so none of the old blocks have to be fetched back, even when they
// exist only in GPU storage.
void ReplaceBlocks(GLES1Context& gc, TextureLevel& sLevel, const BlockFormat& sFormat, const uint8_t* pData)
{
    LevelBuffer buffer;
    // A GPU-only level has no host copy to write into, so the blocks go into a new buffer.
    // Otherwise the existing host copy is overwritten in place.
    if (sLevel.bGPUOnly) {
        buffer = AllocLevelBuffer(gc, *sLevel.psTexture, sLevel.uSize,
                                  MakeLevelLabel("CompressedTexSubImage2D", sLevel, SizeOf(sLevel)));
        if (!buffer)
            return SetError(gc, GL_OUT_OF_MEMORY);
    } else if (!sLevel.psHostCopy) {
        return;
    }

    const CPUMapping mapping = MapTextureMemory(gc, buffer ? *buffer : *sLevel.psHostCopy, "glCompressedTexSubImage2D");
    if (!mapping)
        return;
    sFormat.CopyBlocks(mapping.Get(), pData, SizeOf(sLevel), TraceFor(gc, *sLevel.psTexture));
    // The level takes the buffer only once it is filled. If the mapping failed, the level is still
    // GPU-only with its old contents.
    if (buffer)
        AdoptHostCopy(sLevel, std::move(buffer));
    sLevel.bPending = true;
    RequestUpload(gc, sLevel);
}

} // namespace

NJ_EXPORT void glCompressedTexImage2D(GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height,
                                      GLint border, GLsizei imageSize, const void* data)
{
    WithContext([&](GLES1Context& gc) {
        // Held to the end of the call, because another context could otherwise change the level
        // between the checks and the copy.
        const SharedObjectsLock lock(gc);
        const PalettedFormat* const psPaletted = FindPalettedFormat(internalformat);
        const BlockFormat* const psBlocks = FindAllowedBlockFormat(gc, internalformat);
        if (!psPaletted && !psBlocks)
            return SetError(gc, GL_INVALID_ENUM);

        TextureLevel* const psLevel = ValidateTexImage(
            gc, target, level, psPaletted ? LevelArgument::Paletted : LevelArgument::Ordinary, width, height, border);
        if (!psLevel)
            return;

        const CompressedImage sImage{MakeTextureSize(width, height), imageSize, static_cast<const uint8_t*>(data)};
        // Paletted images give their level as zero or a negative number: 0 means the base alone,
        // and -3 means levels 0 to 3, hence a count of 1 - level.
        if (psPaletted)
            SpecifyPalettedImage(gc, *psLevel, *psPaletted, static_cast<uint32_t>(1 - level), sImage);
        else
            SpecifyBlockImage(gc, *psLevel, *psBlocks, sImage);
    });
}

NJ_EXPORT void glCompressedTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                         GLsizei height, GLenum format, GLsizei imageSize, const void* data)
{
    WithContext([&](GLES1Context& gc) {
        const SharedObjectsLock lock(gc);
        // These formats are known, but their levels take no sub-image.
        if (IsWholeImageFormat(format)) {
            // Errors in the arguments come first; GL_INVALID_OPERATION is left for a call that is
            // otherwise acceptable.
            if (ValidateTexSubImage(gc, {target, level, xoffset, yoffset, width, height}))
                SetError(gc, GL_INVALID_OPERATION);
            return;
        }
        const BlockFormat* const psFormat = FindAllowedBlockFormat(gc, format);
        if (!psFormat)
            return SetError(gc, GL_INVALID_ENUM);

        TextureLevel* const psLevel =
            ValidateTexSubImage(gc, {target, level, xoffset, yoffset, width, height},
                                psFormat->sLevelFormat.ePixelFormat, psFormat->sLevelFormat.eDataClass);
        if (!psLevel)
            return;
        // The blocks are stored without conversion, so the level must already have exactly this
        // format.
        if (psLevel->eGLFormat != format)
            return SetError(gc, GL_INVALID_OPERATION);
        // ReplaceBlocks copies the blocks of the whole level, so imageSize is held to the level's
        // size and not to width and height.
        if (std::cmp_not_equal(imageSize, psFormat->ImageBytes(SizeOf(*psLevel))))
            return SetError(gc, GL_INVALID_VALUE);
        // Null data is ignored only after all the checks, so a bad call still raises its error.
        if (data)
            ReplaceBlocks(gc, *psLevel, *psFormat, static_cast<const uint8_t*>(data));
    });
}
