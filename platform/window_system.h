// The window-system support library: drawables, render surfaces and the pools that lend a frame its buffers and render
// target. Its calls on images are in egl_image.h. None of them takes a surface's mutex.
#pragma once

#include "platform/drawable_params.h"
#include "platform/render.h"
#include "platform/services/types.h"

#include <cstdint>

struct EGLDrawable;
struct EGLScreenRecord;
struct RenderSurface;

enum class DrawableUse : uint32_t { Read = 0, Draw = 1 };

// What the support library puts into the client events of the allocations it makes for a context.
struct MemEventInfo {
    uint32_t uFilter;
    uint32_t uEventClass;
    uint32_t uTrackingID;
    uint32_t uClientID;
};
using MemEventInfoCallback = void (*)(MemEventInfo* psInfo);

// Parameters that are named for a position mean something only to the support library. pvClient is the GL context.
extern "C" {
bool KEGLInitRenderContext(EGLScreenRecord* psScreen, TYXRenderContext** phContext, uint32_t uPriority, uint32_t uFlags,
                           uint32_t uOption5, int32_t iOption6, int32_t iOption7);

// Gives the same buffers until the next swap.
bool KEGLGetDrawableParameters(EGLDrawable* psDrawable, DrawableParams* psParams, DrawableUse eUse);
bool KEGLFlagStartFrame(EGLDrawable* psDrawable);

// Fills the support library's part of a zeroed record. Only the width and height of psParams are valid.
bool KEGLCreateRenderSurface(EGLScreenRecord* psScreen, const DrawableParams* psParams, uint32_t uSamples,
                             uint32_t uLayers, uint32_t uOption5, uint32_t uOption6, uint32_t uOption7,
                             RenderSurface* psSurface);
bool KEGLResizeRenderSurface(EGLScreenRecord* psScreen, const DrawableParams* psParams, uint32_t uSamples,
                             RenderSurface* psSurface, void* pvClient);
// Does not free the record.
bool KEGLDestroyRenderSurface(EGLScreenRecord* psScreen, RenderSurface* psSurface, void* pvClient);

// Both kinds of loan are given back right after the render is kicked, while the GPU still uses them.
bool KEGLGetPoolBuffers(RenderSurface* psSurface, uint32_t uEventFilter, MemEventInfoCallback pfnEventInfo,
                        void* pvClient);
void KEGLReleasePoolBuffers(RenderSurface* psSurface);
bool KEGLAssignRenderTarget(const DrawableParams* psParams, RenderSurface* psSurface, TYXRenderContext* hContext,
                            uint32_t uLayers, uint32_t uOption5);
void KEGLReleaseRenderTarget(RenderSurface* psSurface);

// Free some, or all, of the pool's idle render targets.
void KEGLCleanPoolRT(EGLScreenRecord* psScreen);
void KEGLEmptyPoolRT(EGLScreenRecord* psScreen);

// Count the uses of a drawable as a texture.
void KEGLSurfaceBind(EGLDrawable* psDrawable);
void KEGLSurfaceUnbind(EGLScreenRecord* psScreen, EGLDrawable* psDrawable);

// A null hMemory stands for the drawable's render buffer.
bool KEGLAcquireSurfaceCPUMapping(EGLDrawable* psDrawable, ZOLSRV_MEMDESC hMemory, void** ppvMemory);
void KEGLReleaseSurfaceCPUMapping(EGLDrawable* psDrawable, ZOLSRV_MEMDESC hMemory);
}
