// The making of images, for the entry points and for the EGL interop.
#pragma once

#include "opencl/memory/mem_object.h"
#include "platform/egl_image.h"

// The arguments of a creation, after the checks of image_formats.h.
struct OCL_ImageRequest {
    const cl_mem_properties* pProperties = nullptr;
    cl_mem_flags uFlags = 0;
    cl_image_format sFormat{};
    cl_image_desc sDesc{};
    uint32_t uElementSize = 0;
    void* pvHost = nullptr;
    const EGLImageSourceInfo* psSource = nullptr; // the window-system image to lie over
    MemoryLayout eLayout = MemoryLayout::Linear;  // twiddled for the shadow of a volume or an array
    bool bShadow = false;                         // the copy that kernels use in place of an image
};

cl_mem OCL_CreateImageMemory(OCL_Context& sContext, const OCL_ImageRequest& sRequest, cl_int* piErrorCode);
