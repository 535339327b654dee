#include "gles1/texture/validate.h"

#include "common/services/arithmetic.h"
#include "gles1/context/context.h"
#include "gles1/draw/schedule.h"
#include "gles1/texture/binding.h"
#include "gles1/texture/compressed_formats.h"

namespace {

TextureLevel* Refuse(GLES1Context& gc, GLenum eError)
{
    SetError(gc, eError);
    return nullptr;
}

// Null for a target that names no image.
TextureLevel* FindBaseLevel(const GLES1Context& gc, GLenum eTarget)
{
    if (eTarget == GL_TEXTURE_2D)
        return &GetActiveUnitTexture(gc, TextureTargetIndex::Texture2D).Level(0, 0);

    const uint32_t uFace = eTarget - GL_TEXTURE_CUBE_MAP_POSITIVE_X_OES;
    return uFace < kCubeFaceCount ? &GetActiveUnitTexture(gc, TextureTargetIndex::CubeMap).Level(uFace, 0) : nullptr;
}

bool IsLevelInRange(int64_t iLevel)
{
    return iLevel >= 0 && iLevel < kMaxTextureLevels;
}

} // namespace

TextureLevel* ValidateTexImage(GLES1Context& gc, GLenum eTarget, GLint iLevel, LevelArgument eKind, GLsizei iWidth,
                               GLsizei iHeight, GLint iBorder)
{
    TextureLevel* const psBase = FindBaseLevel(gc, eTarget);
    if (!psBase)
        return Refuse(gc, GL_INVALID_ENUM);
    if (iBorder != 0 || iWidth < 0 || iHeight < 0 || (psBase->psTexture->IsCubeMap() && iWidth != iHeight))
        return Refuse(gc, GL_INVALID_VALUE);

    const bool bPaletted = eKind == LevelArgument::Paletted;
    if (!IsLevelInRange(bPaletted ? -int64_t{iLevel} : iLevel))
        return Refuse(gc, GL_INVALID_VALUE);
    return bPaletted ? psBase : psBase + iLevel;
}

void FlushRendersIntoTarget(GLES1Context& gc, GLenum eTarget)
{
    if (const TextureLevel* psBase = FindBaseLevel(gc, eTarget)) {
        FlushRenderSurfacesUsingTexture(gc, *psBase->psTexture);
        FlushRenderSurfacesWritingImageOf(gc, *psBase->psTexture);
    }
}

TextureLevel* ValidateTexSubImage(GLES1Context& gc, const SubImageArguments& sArgs, PixelFormat eSourceFormat,
                                  PixelFormatDataClass eSourceClass)
{
    if (sArgs.x < 0 || sArgs.y < 0 || sArgs.iWidth < 0 || sArgs.iHeight < 0 || !IsLevelInRange(sArgs.iLevel))
        return Refuse(gc, GL_INVALID_VALUE);

    TextureLevel* const psBase = FindBaseLevel(gc, sArgs.eTarget);
    if (!psBase)
        return Refuse(gc, GL_INVALID_ENUM);

    TextureLevel& sLevel = psBase[sArgs.iLevel];
    if (sLevel.ePixelFormat == PixelFormat::None || IsWholeImageFormat(sLevel.eGLFormat) ||
        (eSourceFormat != PixelFormat::None && sLevel.eDataClass != eSourceClass))
        return Refuse(gc, GL_INVALID_OPERATION);

    const LevelRect sRect = sArgs.Rect();
    if (GetPixelFormatFlags(eSourceFormat).uFlags.Any(PixelFormatFlag::Compressed) && !CoversLevel(sRect, sLevel))
        return Refuse(gc, GL_INVALID_OPERATION);
    if (!RangeFits(sRect.x, sRect.sSize.uWidth, sLevel.uWidth) ||
        !RangeFits(sRect.y, sRect.sSize.uHeight, sLevel.uHeight))
        return Refuse(gc, GL_INVALID_VALUE);
    return &sLevel;
}
