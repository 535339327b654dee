// What the EGL implementation calls in this library, and the executors that hand EGL images back and forth.
#pragma once

#include "opencl/core/objects.h"
#include "platform/egl_image.h"
#include "platform/services/sync.h"

struct OCL_Command;

// The EGL target under which an OpenCL image becomes an EGL image.
inline constexpr uint32_t kEGLTargetCLImage = 0x6010;

enum class FenceExportResult : uint32_t { Done = 0, Failed = 1, BadParameter = 5 };

struct OCL_InteropInterface {
    uint64_t uVersion;
    // The description's allocation is imported into the connection, and is the caller's to free.
    ImageSourceResult (*pfnGetImageSource)(ZOLSRV_CONNECTION hConnection, uint32_t eEGLTarget, cl_mem hImage,
                                           EGLImageSourceInfo* psSource);
    // An export keeps its event alive until it is destroyed, also when the event had no fence to give.
    FenceExportResult (*pfnExportEventFence)(cl_event hEvent, int32_t* piFence, FenceExportKind* peKind);
    FenceExportResult (*pfnDestroyExportedEventFence)(cl_event hEvent, int32_t iFence, FenceExportKind eKind);
};
static_assert(sizeof(OCL_InteropInterface) == 32);

extern const OCL_InteropInterface kInteropInterface;

cl_int OCL_ExecuteAcquireEGLObjects(OCL_Command& sCommand);
cl_int OCL_ExecuteReleaseEGLObjects(OCL_Command& sCommand);
