// How an EGL implementation drives the GL library: glGetString(kGLESInterfaceName) returns the table below, with or
// without a current context.
#pragma once

#include "platform/drawable_params.h"
#include "platform/egl_image.h"
#include "platform/services/types.h"

#include <cstddef>
#include <cstdint>

struct EGLDrawable;
struct EGLScreenRecord;
struct GLES1Context;
struct RMTask;
struct TextureObject;

inline constexpr uint32_t kGLESInterfaceName = 0x6500;
inline constexpr uint64_t kGLESInterfaceVersion = 3;

struct GLESContextAttributes {
    uint32_t uPriority;
    uint32_t auReserved1[5];
    bool bExternalImages; // The display supports GL_OES_EGL_image_external.
    uint32_t auReserved7[2];
    uint32_t uClientId; // Differs between contexts.
};
static_assert(sizeof(GLESContextAttributes) == 40 && offsetof(GLESContextAttributes, bExternalImages) == 24);

enum class MakeCurrentResult : uint32_t { Success = 0, Error = 6 };
enum class FlushResult : uint32_t { Success = 0, Error = 1 };

using GLESProc = void (*)();

struct GLESInterfaceTable {
    uint64_t uVersion;

    // Knows the extension functions only.
    GLESProc (*pfnGetProcAddress)(const char* pszName);

    bool (*pfnCreateGC)(EGLScreenRecord* psScreen, GLES1Context** ppsContext, const GLESContextAttributes* psAttributes,
                        GLES1Context* psShareContext);
    // Frees the context whatever it answers, and leaves the thread's current context alone.
    bool (*pfnDestroyGC)(GLES1Context* psContext);

    // The caller first flushes the thread's old context and makes it uncurrent.
    MakeCurrentResult (*pfnMakeCurrentGC)(EGLDrawable* psDraw, EGLDrawable* psRead, GLES1Context* psContext,
                                          const FramebufferConfig* psConfig);
    void (*pfnMakeUnCurrentGC)();

    // A null surface stands for the draw drawable's. The caller closes the fence.
    FlushResult (*pfnFlushBuffersGC)(GLES1Context* psContext, RenderSurface* psSurface, bool bFlushOthers,
                                     bool bEndOfFrame, bool bWait, ZOLSRV_FENCE* phFence);

    // The slot holds the texture for as long as the binding lasts, and must stay in place.
    bool (*pfnBindTexImage)(GLES1Context* psContext, EGLDrawable* psDrawable, TextureObject** ppsTexture);
    // The context is one of the share group that owns the texture; it may be current on another thread, or on none.
    void (*pfnReleaseTexImage)(GLES1Context* psContext, EGLDrawable* psDrawable, TextureObject** ppsTexture);
    ImageSourceResult (*pfnGetImageSource)(GLES1Context* psContext, uint32_t eTarget, uint32_t uName, uint32_t uLevel,
                                           EGLImageSourceInfo* psSource);

    // Lets go of the draw drawable's surface, which is about to be destroyed. It comes before make-uncurrent.
    void (*pfnReleaseSurfaceGC)(GLES1Context* psContext);

    // The caller drops its reference to the sync object under the resource manager's mutex.
    bool (*pfnCreateFenceGC)(GLES1Context* psContext, RMTask** ppsSync, ZOLSRV_FENCE* phFence, bool bWithSync);
    // Without a sync object it takes over the fence.
    bool (*pfnWaitFenceGC)(GLES1Context* psContext, RMTask* psSync, ZOLSRV_FENCE hFence);
};
static_assert(sizeof(GLESInterfaceTable) == 13 * sizeof(uint64_t));
