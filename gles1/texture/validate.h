// The argument checks that all texture image calls share. Each raises the GL error of the first check that fails.
#pragma once

#include "gles1/texture/level.h"

// The level of a paletted image is zero or negative: it counts the levels that follow the base level.
enum class LevelArgument { Ordinary, Paletted };

// The level to be defined, which for a paletted image is the base level; null on failure.
TextureLevel* ValidateTexImage(GLES1Context& gc, GLenum eTarget, GLint iLevel, LevelArgument eKind, GLsizei iWidth,
                               GLsizei iHeight, GLint iBorder);

struct SubImageArguments {
    GLenum eTarget;
    GLint iLevel;
    GLint x;
    GLint y;
    GLsizei iWidth;
    GLsizei iHeight;

    // Meaningful once the arguments have been validated.
    LevelRect Rect() const
    {
        return {static_cast<uint32_t>(x), static_cast<uint32_t>(y), MakeTextureSize(iWidth, iHeight)};
    }
};

// Renders this context's frames that draw into the texture that the target names, if it names one, or into the EGL
// image that the texture shares through any of its siblings. A flush lets go of the texture lock, so an update makes it
// before it looks at the texture.
void FlushRendersIntoTarget(GLES1Context& gc, GLenum eTarget);

// The level to be updated; null on failure. A paletted or ETC1 level takes no update; without a source format the
// level may have any other.
TextureLevel* ValidateTexSubImage(GLES1Context& gc, const SubImageArguments& sArgs,
                                  PixelFormat eSourceFormat = PixelFormat::None,
                                  PixelFormatDataClass eSourceClass = PixelFormatDataClass::Unknown);
