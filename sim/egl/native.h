// What lies behind the stand-in's EGL handles.
//
// A native window is the address of a sim::DrawableDesc, which is copied when the surface is made. Its planes win over
// the config's, unless its format is None.
#pragma once

#include "platform/gles_interface.h"
#include "sim/dri_support/window_system.h"

#include <EGL/egl.h>

namespace sim {

inline EGLNativeWindowType NativeWindow(const DrawableDesc& sDesc)
{
    return reinterpret_cast<EGLNativeWindowType>(&sDesc);
}

// Each takes a valid handle. An EGLImageKHR is the address of its EGLImageSourceInfo.
EGLScreenRecord& ScreenOf(EGLDisplay hDisplay);
EGLDrawable& DrawableOf(EGLSurface hSurface);
GLES1Context& ClientContextOf(EGLContext hContext);

// The GL library's table, loading the library if need be; null when it cannot be had.
const GLESInterfaceTable* GLESInterface();

} // namespace sim
