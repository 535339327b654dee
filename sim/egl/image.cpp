/*
 * Makes EGL images from the GL objects of a context and destroys them. The GL library describes
 * the source into a new record, which is then either adopted and listed on the display or
 * abandoned with an EGL error. Images still listed are destroyed by eglTerminate.
 */
#include "sim/egl/display.h"

using namespace sim::egl;

namespace {

EGLint ErrorFor(ImageSourceResult eResult)
{
    switch (eResult) {
    case ImageSourceResult::BadAccess: return EGL_BAD_ACCESS;
    case ImageSourceResult::BadLevel: return EGL_BAD_MATCH;
    case ImageSourceResult::OutOfMemory: return EGL_BAD_ALLOC;
    default: return EGL_BAD_PARAMETER;
    }
}

} // namespace

EGLImageKHR eglCreateImageKHR(EGLDisplay hDisplay, EGLContext hContext, EGLenum eTarget, EGLClientBuffer hBuffer,
                              const EGLint* piAttributes)
{
    return WithDisplay(hDisplay, [&](Display& display) -> EGLImageKHR {
        const Context& context = Find(display.contexts, hContext, EGL_BAD_CONTEXT);
        uint32_t uLevel = 0;
        // The list is checked before the record is made, so a bad attribute leaves nothing to
        // undo. The preserved attribute is accepted whatever its value.
        ForEachAttribute(piAttributes, [&](EGLint eName, EGLint iValue) {
            if (eName == EGL_GL_TEXTURE_LEVEL_KHR)
                uLevel = static_cast<uint32_t>(iValue);
            else
                Require(eName == EGL_IMAGE_PRESERVED_KHR, EGL_BAD_PARAMETER);
        });

        EGLImageSourceInfo* psImage = sim::NewImageOfSource();
        psImage->eEGLTarget = eTarget;
        psImage->uLevel = uLevel;
        // The buffer handle carries a GL object name, not an address: a handle of value 7 means
        // object 7.
        const auto uName = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hBuffer));
        const ImageSourceResult eResult = GL().pfnGetImageSource(context.psClient, eTarget, uName, uLevel, psImage);
        if (eResult != ImageSourceResult::Described) {
            sim::AbandonImageSource(*psImage);
            throw Failure{ErrorFor(eResult)};
        }
        sim::AdoptImageSource(*psImage);
        display.images.insert(psImage);
        return psImage;
    });
}

// It also takes the images that were made through the support library.
EGLBoolean eglDestroyImageKHR(EGLDisplay hDisplay, EGLImageKHR hImage)
{
    return WithDisplay(hDisplay, [&](Display& display) {
        // Taken off the list so that eglTerminate will not destroy it again; erasing a handle that
        // was never listed does nothing.
        display.images.erase(hImage);
        Require(sim::DestroyImage(hImage), EGL_BAD_PARAMETER);
        return true;
    });
}
