#include "gles1/texture/image_level.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>

#include "common/services/log.h"
#include "gles1/context/context.h"
#include "gles1/draw/drawable_limits.h"
#include "gles1/texture/image_record.h"
#include "gles1/texture/image_words.h"
#include "gles1/texture/level.h"

namespace {

using enum PixelFormat;

constexpr PixelFormat kForeignImageFormats[] = {RGBA8,          RGBX8, BGRA8, BGRX8, YUYV,  NV21, NV12,
                                                NV12Macroblock, I420,  YV12,  NV16,  ABGR8, ARGB8};
constexpr PixelFormat kExternalRGBFormats[] = {B5G6R5, B4G4R4A4, RGBA8, RGBX8, BGRA8, BGRX8, ABGR8, ARGB8, RGB8};
constexpr PixelFormat kDrawableFormats[] = {B5G6R5, B5G5R5A1, BGRA8, BGRX8, B4G4R4A4};

bool IsOneOf(PixelFormat eFormat, std::span<const PixelFormat> aeFormats)
{
    return std::ranges::find(aeFormats, eFormat) != aeFormats.end();
}

GLenum GetBaseFormat(PixelFormat eFormat)
{
    return QAVPixFmtsGetDataType(eFormat) == PixelFormatDataClass::RGB ? GL_RGB : GL_RGBA;
}

// 0 for a format that textures cannot have.
GLenum GetImageGLFormat(const EGLImageSourceInfo& sImage)
{
    if (sImage.eEGLTarget == EGL_GL_TEXTURE_2D_KHR ||
        (sImage.eEGLTarget >= EGL_GL_TEXTURE_CUBE_MAP_POSITIVE_X_KHR && sImage.eEGLTarget <= EGL_GL_RENDERBUFFER_KHR))
        return sImage.eGLFormat;

    switch (sImage.ePixelFormat) {
    case B4G4R4A4: return GL_RGBA4_OES;
    case B5G6R5: return GL_RGB565_OES;
    case B5G5R5A1: return GL_RGB5_A1_OES;
    default: return IsOneOf(sImage.ePixelFormat, kForeignImageFormats) ? GetBaseFormat(sImage.ePixelFormat) : 0;
    }
}

void SetStrided(hw::ImageWords& auWords, uint32_t uStrideInTexels)
{
    hw::ImageWord0::Type.Set(auWords[0], hw::ImageType::Strided);
    hw::ImageWord1::StrideMinus1.Set(auWords[1], uStrideInTexels - 1);
}

uint32_t GetStrideInTexels(const EGLImageSourceInfo& sImage)
{
    return sImage.uStrideInBytes / std::max(BytesPerTexel(sImage.ePixelFormat), 1u);
}

// False for an unknown layout.
bool SetImageLayout(hw::ImageWords& auWords, const EGLImageSourceInfo& sImage, uint32_t uStrideInTexels)
{
    switch (sImage.eLayout) {
    case MemoryLayout::Linear: SetStrided(auWords, uStrideInTexels); return true;
    case MemoryLayout::Twiddled: hw::ImageWord0::Type.Set(auWords[0], hw::ImageType::Twiddled2D); return true;
    case MemoryLayout::Twiddled3D:
        hw::ImageWord0::Type.Set(auWords[0], hw::ImageType::Twiddled3D);
        hw::ImageWord1::DepthMinus1.Set(auWords[1], sImage.uLayerCount - 1);
        return true;
    default: return false;
    }
}

hw::YUVColourSpace GetColourSpace(uint32_t uImageColourSpace)
{
    using enum hw::YUVColourSpace;
    constexpr hw::YUVColourSpace kColourSpaces[] = {BT601Narrow, BT601Full,    BT709Narrow,
                                                    BT709Full,   BT2020Narrow, BT2020Full};
    if (uImageColourSpace - 1 < std::size(kColourSpaces))
        return kColourSpaces[uImageColourSpace - 1];
    NJ_ERROR("Invalid Colorspace");
    return hw::YUVColourSpace::None;
}

void DescribePlanes(ExternalTextureState& sState, const EGLImageSourceInfo& sImage)
{
    constexpr uint32_t kFirstNarrowRange = 2, kLastNarrowRange = 4;

    uint64_t uPreviousPlane = sState.uDevAddr;
    for (size_t i = 0; i < sState.auChromaDevAddr.size(); ++i) {
        uPreviousPlane = sState.auChromaDevAddr[i] =
            sImage.auChromaDevAddr[i] ? sImage.auChromaDevAddr[i] : uPreviousPlane;
        sState.abNarrowRange[i] =
            sImage.auRangeCode[i] >= kFirstNarrowRange && sImage.auRangeCode[i] <= kLastNarrowRange;
    }
    sState.eColourSpace = GetColourSpace(sImage.uColourSpace);
}

bool CheckExternalImage(const EGLImageSourceInfo& sImage)
{
    const PixelFormat eFormat = sImage.ePixelFormat;
    const bool bYUV = IsYUVFormat(eFormat);

    if (sImage.uWidth > kMaxTextureSize)
        NJ_ERROR("CreateExternalTextureState: Unsupported width");
    else if (sImage.uHeight > kMaxTextureSize)
        NJ_ERROR("CreateExternalTextureState: Unsupported height");
    else if (!bYUV && !IsOneOf(eFormat, kExternalRGBFormats))
        NJ_ERROR("CreateExternalTextureState: Unsupported pixel format %d", ToUnderlying(eFormat));
    else if (!bYUV && sImage.uStrideInBytes % BytesPerTexel(eFormat) != 0)
        NJ_ERROR("CreateExternalTextureState: Unsupported stride");
    else if (sImage.eLayout != MemoryLayout::Linear && sImage.eLayout != MemoryLayout::Twiddled)
        NJ_ERROR("CreateExternalTextureState: Unsupported memory layout (%d)", ToUnderlying(sImage.eLayout));
    else if (sImage.uFBCMode != kFBCModeNone &&
             !TextureLevelCoversTile(sImage.uFBCMode, sImage.uWidth, sImage.uHeight,
                                     GetPixelFormatFlags(eFormat).uBitsPerPixel, sImage.eLayout))
        NJ_ERROR("CreateExternalTextureState: Incompatible FBC state");
    else
        return true;
    return false;
}

bool CreateExternalTextureState(ExternalTextureState& sState, const EGLImageSourceInfo& sImage,
                                const ImageStorage& sStorage, const hw::ImageWords& auFormatWords)
{
    if (!CheckExternalImage(sImage))
        return false;

    const bool bYUV = IsYUVFormat(sImage.ePixelFormat);
    sState = {.auImageWords = auFormatWords, .uDevAddr = sStorage.uDevAddr};
    SetImageLayout(sState.auImageWords, sImage, bYUV ? sImage.uYUVStrideInTexels : GetStrideInTexels(sImage));
    if (bYUV)
        DescribePlanes(sState, sImage);

    if (SetImageWordsFBCDC(sImage.uFBCMode, sState.auImageWords))
        return true;
    NJ_ERROR("CreateExternalTextureState: Unsupported FB compression mode %x", sImage.uFBCMode);
    return false;
}

void ClearDescription(GLES1Context& gc, TextureObject& sTexture)
{
    ResetTextureLevels(gc, sTexture);
    sTexture.ePixelFormat = None;
    sTexture.uLevelCount = 1;
    sTexture.bHasMipChain = false;
    sTexture.bSparse = false;
    sTexture.sFBC.uMode = kFBCModeNone;
    RequestConsistencyCheck(gc, sTexture);
}

TextureLevel& DescribeOnlyLevel(TextureObject& sTexture, GLenum eGLFormat, PixelFormat eFormat, TextureSize sSize,
                                const hw::ImageWords& auWords)
{
    TextureLevel& sLevel = sTexture.Level(0, 0);
    DescribeLevel(sLevel, {eGLFormat, eFormat, QAVPixFmtsGetDataType(eFormat)}, sSize);
    sTexture.ePixelFormat = eFormat;
    sTexture.auImageWords = auWords;
    sTexture.bResident = true;
    return sLevel;
}

LevelAlignment GetImageAlignment(const ImageStorage& sStorage)
{
    const bool bWholePages = TextureLevelAlign(LevelAlignment::Page, sStorage.uChunkBytes) == sStorage.uChunkBytes;
    return sStorage.uChunkCount >= 2 && bWholePages ? LevelAlignment::Page : LevelAlignment::Packed;
}

} // namespace

bool TextureCreateImageLevel(GLES1Context& gc, TextureObject& sTexture)
{
    ClearDescription(gc, sTexture);

    const EGLImageSourceInfo& sImage = *sTexture.psImageTarget;
    const ImageStorage sStorage = ReadImageStorage(sImage);
    const TextureSize sSize{sImage.uWidth, sImage.uHeight};
    const GLenum eGLFormat = GetImageGLFormat(sImage);
    std::optional<hw::ImageWords> auWords = MakeImageWords(sImage.ePixelFormat, sSize);
    if (eGLFormat == 0 || !auWords) {
        NJ_ERROR("TextureCreateImageLevel: Unknown pixel format: %d", ToUnderlying(sImage.ePixelFormat));
        return false;
    }
    if (sTexture.psExternal && !CreateExternalTextureState(*sTexture.psExternal, sImage, sStorage, *auWords)) {
        NJ_ERROR("TextureCreateImageLevel: Unsupported external image parameters");
        return false;
    }
    if (!SetImageLayout(*auWords, sImage, GetStrideInTexels(sImage))) {
        NJ_ERROR("TextureCreateImageLevel: Unhandled memory layout (%d)", ToUnderlying(sImage.eLayout));
        return false;
    }

    TextureLevel& sLevel = DescribeOnlyLevel(sTexture, eGLFormat, sImage.ePixelFormat, sSize, *auWords);
    sLevel.bGPUOnly = true;
    if (IsYUVFormat(sImage.ePixelFormat))
        sLevel.uSize = GetPixelFormatFlags(sImage.ePixelFormat).uBitsPerPixel * sSize.uWidth * sSize.uHeight / 8;

    sTexture.sFBC.uMode = sImage.uFBCMode;
    sTexture.eFaceAlignment = GetImageAlignment(sStorage);
    SetTextureStateWordAddress(sTexture);
    if (!SetImageWordsFBCDC(sImage.uFBCMode, sTexture.auImageWords))
        NJ_ERROR("%s: Unsupported FB compression mode %x", __func__, sImage.uFBCMode);
    return true;
}

bool TextureCreateDrawableLevel(GLES1Context& gc, TextureObject& sTexture)
{
    ClearDescription(gc, sTexture);

    DrawableParams sParams;
    if (!KEGLGetDrawableParameters(sTexture.psBoundSurface, &sParams, DrawableUse::Draw)) {
        NJ_ERROR("TextureCreateDrawableLevel: Can't get drawable info");
        return false;
    }
    if (!IsDrawableAddressable(sParams)) {
        NJ_ERROR("TextureCreateDrawableLevel: Drawable too large for the hardware");
        return false;
    }

    const PixelFormat eFormat = sParams.ePixelFormat;
    const TextureSize sSize{sParams.uWidth, sParams.uHeight};
    std::optional<hw::ImageWords> auWords = MakeImageWords(eFormat, sSize);
    if (!IsOneOf(eFormat, kDrawableFormats) || !auWords) {
        NJ_ERROR("TextureCreateDrawableLevel: Unknown pixel format: %d", ToUnderlying(eFormat));
        return false;
    }

    SetStrided(*auWords, sParams.uStrideInBytes / BytesPerTexel(eFormat));
    SetStateWordAddress(sParams.uDevAddr, (*auWords)[1]);
    DescribeOnlyLevel(sTexture, GetBaseFormat(eFormat), eFormat, sSize, *auWords);
    return true;
}
