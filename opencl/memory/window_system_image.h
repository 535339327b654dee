// Images that lie over an EGL image. A plain one shares the EGL image's memory. A compressed one has storage of its
// own, which the acquire and release commands copy into and out of.
#pragma once

#include "opencl/memory/device_memory.h"
#include "platform/egl_image.h"

// An entry of the device's table of compression state.
struct OCL_FBCStateSlot {
    OCL_FBCStateSlot() = default;
    OCL_FBCStateSlot(const OCL_FBCStateSlot&) = delete;
    OCL_FBCStateSlot& operator=(const OCL_FBCStateSlot&) = delete;
    ~OCL_FBCStateSlot();

    ZOLSRV_MEMDESC hMemory = nullptr;
    bool bMappedToDevice = false;
    CPUMapping sMapping;
    uint32_t uIndex = 0;
};

// Keeps the EGL image bound, and so its description alive.
struct OCL_WindowSystemImage {
    explicit OCL_WindowSystemImage(const EGLImageSourceInfo& sImageSource);
    ~OCL_WindowSystemImage();

    bool IsCompressed() const { return sCompressed.psAllocation != nullptr; }

    const EGLImageSourceInfo& sSource;
    OCL_DeviceMemInfo sCompressed; // the EGL image's memory, when the image does not share it
    OCL_FBCStateSlot sSlot;
};

bool OCL_IsFBCImageSource(const EGLImageSourceInfo& sSource);

// Gives a new image its storage. The support library has been loaded.
bool OCL_AttachWindowSystemImage(OCL_MemObject& sObject, const EGLImageSourceInfo& sSource);
