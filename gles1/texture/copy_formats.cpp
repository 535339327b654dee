/*
 * Decides which copies from a colour buffer into a texture level are allowed, and in which pixel
 * format a new level is stored. An internal format is first reduced to its base format; the
 * surface's row in kCopyRules then gives the level format, or None. Copies into existing levels
 * use the same row but also need a span converter.
 */
#include "gles1/texture/copy_formats.h"

#include <algorithm>

namespace {

using enum PixelFormat;

// The level format for each base format with more than one colour channel, and whether the surface has alpha.
struct CopyRule {
    PixelFormat eSurfaceFormat;
    PixelFormat eRGB;
    PixelFormat eRGBA;
    PixelFormat eBGRA;

    bool HasAlpha() const { return eRGBA != None; }
};

// The 565 row must stay last, because FindCopyRule falls back on it.
constexpr CopyRule kCopyRules[] = {
    {RGBA8, RGB8, RGBA8, BGRA8},  {BGRA8, RGB8, RGBA8, BGRA8},        {RGBX8, RGB8, None, None},
    {BGRX8, RGB8, None, None},    {B5G5R5A1, B5G6R5, B5G5R5A1, None}, {B4G4R4A4, B5G6R5, B4G4R4A4, None},
    {B5G6R5, B5G6R5, None, None},
};

// Any other surface offers the channels of a 565 one.
const CopyRule& FindCopyRule(PixelFormat eSurfaceFormat)
{
    // The search leaves out the last row, so a failed search returns an iterator to that row and
    // the dereference is valid.
    return *std::ranges::find(std::begin(kCopyRules), std::end(kCopyRules) - 1, eSurfaceFormat,
                              &CopyRule::eSurfaceFormat);
}

} // namespace

// A base format maps to itself, which lets a caller tell base formats from sized ones.
GLenum GetCopyBaseFormat(GLenum eInternalFormat)
{
    switch (eInternalFormat) {
    case GL_ALPHA:
    case GL_ALPHA8_OES: return GL_ALPHA;
    case GL_LUMINANCE:
    case GL_LUMINANCE8_OES: return GL_LUMINANCE;
    case GL_LUMINANCE_ALPHA:
    case GL_LUMINANCE4_ALPHA4_OES:
    case GL_LUMINANCE8_ALPHA8_OES: return GL_LUMINANCE_ALPHA;
    case GL_RGB:
    case GL_RGB8_OES:
    case GL_RGB565_OES: return GL_RGB;
    case GL_RGBA:
    case GL_RGBA4_OES:
    case GL_RGB5_A1_OES:
    case GL_RGBA8_OES: return GL_RGBA;
    case GL_BGRA_EXT: return GL_BGRA_EXT;
    default: return 0;
    }
}

PixelFormat GetCopyLevelFormat(PixelFormat eSurfaceFormat, GLenum eBaseFormat)
{
    // These two have no row and would otherwise be treated as 565 surfaces.
    if (eSurfaceFormat == ABGR8 || eSurfaceFormat == ARGB8)
        return eBaseFormat == GL_RGBA ? RGBA8 : None;

    const CopyRule& sRule = FindCopyRule(eSurfaceFormat);
    switch (eBaseFormat) {
    case GL_ALPHA: return sRule.HasAlpha() ? A8 : None;
    case GL_LUMINANCE: return L8;
    case GL_LUMINANCE_ALPHA: return sRule.HasAlpha() ? LA8 : None;
    case GL_RGB: return sRule.eRGB;
    case GL_RGBA: return sRule.eRGBA;
    // Left for GL_BGRA_EXT; callers must already have turned away a base format of 0.
    default: return sRule.eBGRA;
    }
}

bool CanCopyIntoLevel(PixelFormat eSurfaceFormat, PixelFormat eLevelFormat)
{
    const CopyRule& sRule = FindCopyRule(eSurfaceFormat);
    // The converter is looked up for the row's format, so an unlisted surface is judged as 565.
    // RGBX8 into RGBA8 is refused, since the surface has no alpha to fill the level's.
    return FindSpanConverter(sRule.eSurfaceFormat, eLevelFormat) &&
           (sRule.HasAlpha() || GetTexelLayout(eLevelFormat).sAlpha.uBits == 0);
}
