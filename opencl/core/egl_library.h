// The window-system support library, opened at run time by the first EGL image. The global mutex guards its loading.
#pragma once

#include "platform/egl_image.h"

struct OCL_EGLLibrary {
    void* hLibrary = nullptr;
    decltype(&KEGLGetImageSource) pfnGetImageSource = nullptr;
    decltype(&KEGLBindImage) pfnBindImage = nullptr;
    decltype(&KEGLUnbindImage) pfnUnbindImage = nullptr;
};

bool OCL_LoadQAVEGLLibrary();
bool OCL_UnloadQAVEGLLibrary();
