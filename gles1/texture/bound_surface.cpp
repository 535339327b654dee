#include "gles1/texture/bound_surface.h"

#include "common/services/log.h"
#include "gles1/context/context.h"
#include "gles1/texture/binding.h"
#include "gles1/texture/ghost.h"
#include "gles1/texture/image_level.h"
#include "gles1/texture/level.h"

bool GLESBindTexImage(GLES1Context& gc, EGLDrawable* psSurface, TextureObject** ppsTextureSlot)
{
    const SharedObjectsLock lock(gc);
    TextureObject& sTexture = GetActiveUnitTexture(gc, TextureTargetIndex::Texture2D);
    if (sTexture.psBoundSurface == psSurface)
        return false;

    if (sTexture.psBoundSurface) {
        ReleaseTexImageSurface(gc, sTexture);
    } else if (sTexture.HasStorage() && !TryDropTextureStorage(gc, sTexture, BusyTest::AnyQueue)) {
        NJ_ERROR("GLESBindTexImage: Can't ghost the texture");
        return false;
    }
    InvalidateAttachedFBOs(gc, sTexture.Level(0, 0));

    sTexture.psBoundSurface = psSurface;
    sTexture.ppsSurfaceSlot = ppsTextureSlot;
    SetSurfaceSlot(*ppsTextureSlot, &sTexture);
    KEGLSurfaceBind(psSurface);
    return TextureCreateDrawableLevel(gc, sTexture);
}

void GLESReleaseTexImage(GLES1Context& gc, EGLDrawable* psSurface, TextureObject** ppsTextureSlot)
{
    // EGL passes the context that bound the surface, and any thread may end the binding, also while that context is
    // current on another one.
    const ShareGroupGuest guest(*gc.psSharedState);
    const SharedObjectsLock lock(gc);
    TextureObject* const psTexture = std::atomic_ref(*ppsTextureSlot).load(std::memory_order_relaxed);
    if (psTexture && psTexture->psBoundSurface == psSurface)
        ReleaseTexImageSurface(gc, *psTexture);
}

void ReleaseTexImageSurface(GLES1Context& gc, TextureObject& sTexture)
{
    DropTextureStorage(gc, sTexture, BusyTest::AnyQueue);
    // The surface was the texture's only image, so none is left to sample until one is specified.
    ResetTextureLevels(gc, sTexture);
    RequestConsistencyCheck(gc, sTexture);
}
