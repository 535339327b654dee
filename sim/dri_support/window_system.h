// The side of the window-system support library that EGL and the tests see: screens, drawables and images. Each KEGL
// call that can fail also answers to FailCall and CallCount.
#pragma once

#include "platform/egl_image.h"
#include "platform/pixel_format.h"
#include "platform/screen_record.h"
#include "platform/window_system.h"

#include <span>

namespace sim {

struct WindowSystemOptions {
    DeviceConfig sDevice{};
    uint32_t uPoolBufferSize = 256 * 1024;
    uint32_t uPoolBufferReservedSize = 0; // A larger one makes the pool buffers sparse.
    uint32_t uMaxPoolBufferSets = 64;     // One for each open frame.
    uint32_t uMaxRenderTargets = 64;
};

// The device configuration is taken when a screen opens, the rest whenever a pool grows.
WindowSystemOptions& TheWindowSystem();

// Null on failure. A screen is closed after its contexts, drawables and images have gone.
EGLScreenRecord* OpenScreen();
void CloseScreen(EGLScreenRecord* psScreen);

struct DrawableDesc {
    uint32_t uWidth = 64;
    uint32_t uHeight = 64;
    PixelFormat eFormat = PixelFormat::BGRA8;
    uint32_t uDepthBits = 24;
    uint32_t uStencilBits = 8;
    uint32_t uSamples = 0;
    SurfaceOrientation eOrientation = SurfaceOrientation::TopDown;
    MemoryLayout eLayout{}; // Linear.
    uint32_t uOriginX = 0;
    uint32_t uOriginY = 0;
    uint32_t uBufferCount = 1;
    bool bPreserved = false; // A frame starts from the buffer that was presented last.
    uint32_t uFBCMode = 0;

    // These are read whenever the GL library asks for the parameters. The fences stay the caller's.
    DrawableType eType{};
    Flags<DrawableFlag> uFlags;
    ZOLSRV_FENCE hAcquireFence = kNoFence;
    ZOLSRV_FENCE hPrevAcquireFence = kNoFence;
};

// Null on failure. Destruction is put off while the drawable is bound as a texture.
EGLDrawable* CreateDrawable(EGLScreenRecord& screen, const DrawableDesc& sDesc);
void DestroyDrawable(EGLDrawable* psDrawable);

// A new size takes effect at the next swap, with cleared buffers.
DrawableDesc& DescOf(EGLDrawable& drawable);
RenderSurface& SurfaceOf(EGLDrawable& drawable);
FramebufferConfig ConfigOf(const EGLDrawable& drawable);
uint32_t BindCount(const EGLDrawable& drawable);

// Presents the render buffer and moves on to the next. The frame must have been rendered.
void SwapDrawable(EGLDrawable& drawable);

// A colour buffer as it lies in memory: rotated, and with the origin's margin.
struct PixelBuffer {
    std::span<uint8_t> bytes;
    uint32_t uWidth;
    uint32_t uHeight;
    uint32_t uStrideInBytes;
};
PixelBuffer RenderBufferOf(EGLDrawable& drawable);
PixelBuffer PresentedBufferOf(EGLDrawable& drawable);

// The record of an image of a client library's object, which is also its handle. It has two uses: the caller's, and
// the source's, which the client library holds from the moment that it links its object to the record, and which
// another thread of that library may drop before the description returns. Once the object is described,
// AdoptImageSource takes over its memory; when it is not, AbandonImageSource drops both uses.
EGLImageSourceInfo* NewImageOfSource();
void AdoptImageSource(EGLImageSourceInfo& sImage);
void AbandonImageSource(EGLImageSourceInfo& sImage);

// An image with zeroed memory of its own. The caller fills in the size, format, layout, stride and offset, and may go
// on changing the record that is returned. Null on failure.
EGLImageSourceInfo* CreateImage(EGLScreenRecord& screen, const EGLImageSourceInfo& sDesc, uint64_t uMemorySize);

// The whole of the image's memory.
std::span<uint8_t> ImageMemory(const EGLImageSourceInfo& sImage);

// Ends the handle and its use; false when it names no image.
bool DestroyImage(void* hImage);

// 0 once the image has been freed.
uint32_t ImageUseCount(const void* hImage);

} // namespace sim
