// Windows and pbuffers: a ring of colour buffers in device memory, and the render surface that draws into them.
#include "common/services/arithmetic.h"
#include "common/services/resource_manager.h"
#include "platform/hw/fbc_table.h"
#include "platform/services/device.h"
#include "sim/dri_support/render_surface.h"
#include "sim/formats/formats.h"
#include "sim/services/address_space.h"
#include "sim/services/faults.h"

#include <algorithm>
#include <bit>
#include <optional>

// Each drawable owns its ring of buffers and its render surface. A caller can change sDesc through
// DescOf at any time, while uWidth and uHeight go on describing the buffers that exist until
// SwapDrawable sees the difference and allocates others. The object lives until uUses falls to 0,
// which may be after its creator has let go.
struct EGLDrawable {
    sim::Screen& screen;
    sim::DrawableDesc sDesc;
    RenderSurface sSurface{};

    // The size that the buffers have, which follows the description's at a swap.
    uint32_t uWidth = 0;
    uint32_t uHeight = 0;
    std::vector<DeviceMemory> buffers;
    std::vector<DeviceMemory> retiredBuffers; // A texture or a queued job may still read them.
    size_t uRenderIndex = 0;
    size_t uPresentedIndex = 0;

    std::atomic<uint32_t> uUses = 1; // The creator's, and one for each binding as a texture.
};

namespace sim {
namespace {

constexpr uint32_t kStrideAlignmentInPixels = 32;

// All but the bytes; nothing when a size does not fit in the 32 bits of the records.
std::optional<PixelBuffer> BufferShape(const EGLDrawable& drawable)
{
    const DrawableDesc& sDesc = drawable.sDesc;
    uint64_t uWidth = uint64_t{drawable.uWidth} + sDesc.uOriginX;
    uint64_t uHeight = uint64_t{drawable.uHeight} + sDesc.uOriginY;
    // The swap comes before the stride, because rows run along the stored width: 100 by 50 with no
    // origin is stored 50 wide and 100 high, with a linear stride of 64 pixels.
    if (SwapsAxes(sDesc.eOrientation))
        std::swap(uWidth, uHeight);

    // A width of 130 takes 160 pixels in a linear buffer, the next multiple of 32, and 256 in any
    // other layout, the next power of two.
    const uint64_t uStrideInPixels = sDesc.eLayout == MemoryLayout::Linear
                                         ? AlignUp(uWidth, uint64_t{kStrideAlignmentInPixels})
                                         : std::bit_ceil(uWidth);
    const uint64_t uStrideInBytes = uStrideInPixels * BytesPerPixel(sDesc.eFormat);
    if (std::max({uWidth, uHeight, uStrideInBytes}) > UINT32_MAX)
        return std::nullopt;
    return PixelBuffer{.uWidth = Low32(uWidth), .uHeight = Low32(uHeight), .uStrideInBytes = Low32(uStrideInBytes)};
}

// The buffers have a size that BufferShape takes.
PixelBuffer BufferAt(const EGLDrawable& drawable, size_t uIndex)
{
    // The dereference relies on AllocateColourBuffers, which puts the old size back when
    // BufferShape refuses the new one.
    PixelBuffer buffer = *BufferShape(drawable);
    buffer.bytes = FindMemory(drawable.buffers[uIndex]->uDevVAddr);
    return buffer;
}

// The drawable keeps its old buffers when there is no memory for new ones.
bool AllocateColourBuffers(EGLDrawable& drawable)
{
    // The new size goes in first because BufferShape reads it from the drawable, so every failing
    // path has to leave through keepOld.
    const uint32_t uOldWidth = std::exchange(drawable.uWidth, drawable.sDesc.uWidth);
    const uint32_t uOldHeight = std::exchange(drawable.uHeight, drawable.sDesc.uHeight);
    const auto keepOld = [&] {
        drawable.uWidth = uOldWidth;
        drawable.uHeight = uOldHeight;
        return false;
    };
    const std::optional<PixelBuffer> shape = BufferShape(drawable);
    if (!shape)
        return keepOld();
    // Outside the linear layout the rows are rounded up too, so 600 rows take the memory of 1024.
    // The 64-bit count also makes the product with the 32-bit stride a 64-bit one.
    const uint64_t uRows =
        drawable.sDesc.eLayout == MemoryLayout::Linear ? shape->uHeight : std::bit_ceil(uint64_t{shape->uHeight});

    // The new ring grows in a local vector, so that a failure halfway leaves drawable.buffers as
    // it was.
    std::vector<DeviceMemory> buffers(drawable.sDesc.uBufferCount);
    for (DeviceMemory& memory : buffers) {
        memory = AllocateSurfaceMemory(drawable.screen, shape->uStrideInBytes * uRows, "Window colour buffer");
        if (!memory)
            return keepOld();
    }

    for (DeviceMemory& memory : drawable.buffers)
        drawable.retiredBuffers.push_back(std::move(memory));
    drawable.buffers = std::move(buffers);
    // The old indices could lie outside the new ring, whose length comes from the description
    // anew.
    drawable.uRenderIndex = drawable.uPresentedIndex = 0;
    return true;
}

// The GL library copies this into the table entry through which it reaches a compressed buffer.
FBCClearValue TableEntryOf(const ZOLSRVMemInfo& memory)
{
    const uint64_t uWord = hw::FBCEntryWord0::ShiftedAddress(memory.uDevVAddr >> hw::kFBCAddressShift);
    return {Low32(uWord), High32(uWord)};
}

// Completes the surface's two jobs, then sleeps until its resource is idle. The loop asks again
// after each wait, since a return from the wait does not itself show that this resource is free.
void WaitUntilRendered(EGLDrawable& drawable)
{
    Screen& screen = drawable.screen;
    RMJobOwner& jobs = drawable.sSurface.sJobs;
    RM_CompleteJob(screen.Device(), jobs.psTAJob);
    RM_CompleteJob(screen.Device(), jobs.ps3DJob);
    while (RM_IsResourceBusy(screen.Device(), drawable.sSurface.sResource))
        ZOLSRVEventObjectWait(screen.hConnection, screen.sResourceManager.hGlobalEvent);
}

} // namespace

// Answers null when a part cannot be made. Once InitRenderSurface has succeeded, a failure must
// pass through DeinitRenderSurface before the unique_ptr deletes the drawable. On success the
// caller holds the first use and gives it back with DestroyDrawable.
EGLDrawable* CreateDrawable(EGLScreenRecord& screen, const DrawableDesc& sDesc)
{
    std::unique_ptr<EGLDrawable> psDrawable(new EGLDrawable{ScreenFrom(&screen), sDesc});
    RenderSurface& sSurface = psDrawable->sSurface;
    if (!AllocateColourBuffers(*psDrawable) || !InitRenderSurface(psDrawable->screen, sSurface))
        return nullptr;
    sSurface.psDrawable = psDrawable.get();
    // A description with 0 samples counts as 1 here, while ConfigOf reports the 0.
    sSurface.uSampleCount = std::max(sDesc.uSamples, 1u);
    if (AllocateDepthBuffer(sSurface, sDesc, sDesc.uWidth, sDesc.uHeight))
        return psDrawable.release();
    DeinitRenderSurface(sSurface);
    return nullptr;
}

// Gives up one use. With one texture bound the count is 2, so the creator's call leaves 1 and the
// later unbinding deletes. The wait comes first because queued jobs may still use the surface and
// buffers.
void DestroyDrawable(EGLDrawable* psDrawable)
{
    if (--psDrawable->uUses != 0)
        return;
    WaitUntilRendered(*psDrawable);
    DeinitRenderSurface(psDrawable->sSurface);
    delete psDrawable;
}

DrawableDesc& DescOf(EGLDrawable& drawable)
{
    return drawable.sDesc;
}

RenderSurface& SurfaceOf(EGLDrawable& drawable)
{
    return drawable.sSurface;
}

FramebufferConfig ConfigOf(const EGLDrawable& drawable)
{
    const DrawableDesc& sDesc = drawable.sDesc;
    const PixelFormatInfo* psFormat = FindPixelFormat(sDesc.eFormat);
    const StoredFormat sTexel = psFormat ? psFormat->sTexel : StoredFormat{};
    return {.uSamples = sDesc.uSamples,
            .uRedBits = sTexel.ChannelBits(Channel::Red),
            .uGreenBits = sTexel.ChannelBits(Channel::Green),
            .uBlueBits = sTexel.ChannelBits(Channel::Blue),
            .uAlphaBits = sTexel.ChannelBits(Channel::Alpha),
            .uColourBits = sTexel.Bits(),
            .uDepthBits = sDesc.uDepthBits,
            .uStencilBits = sDesc.uStencilBits,
            .uIsYUV = psFormat && psFormat->uPlaneCount > 1};
}

// Takes off the creator's use, so the answer holds only while the creator has not let go.
uint32_t BindCount(const EGLDrawable& drawable)
{
    return drawable.uUses - 1;
}

void SwapDrawable(EGLDrawable& drawable)
{
    // This must precede the advance: in a ring of three, rendering into 2 makes 2 the presented
    // buffer and 0 the next target.
    drawable.uPresentedIndex = drawable.uRenderIndex;
    drawable.uRenderIndex = (drawable.uRenderIndex + 1) % drawable.buffers.size();
    // The result can be ignored: after a failure the sizes still differ, so the next swap tries
    // again.
    if (drawable.uWidth != drawable.sDesc.uWidth || drawable.uHeight != drawable.sDesc.uHeight)
        AllocateColourBuffers(drawable);
}

PixelBuffer RenderBufferOf(EGLDrawable& drawable)
{
    return BufferAt(drawable, drawable.uRenderIndex);
}

PixelBuffer PresentedBufferOf(EGLDrawable& drawable)
{
    return BufferAt(drawable, drawable.uPresentedIndex);
}

} // namespace sim

bool KEGLGetDrawableParameters(EGLDrawable* psDrawable, DrawableParams* psParams, DrawableUse)
{
    if (!psDrawable || sim::InjectedError(__func__))
        return false;

    const sim::DrawableDesc& sDesc = psDrawable->sDesc;
    const ZOLSRVMemInfo& render = *psDrawable->buffers[psDrawable->uRenderIndex];
    // Without preservation both halves of the parameters name the same memory.
    const ZOLSRVMemInfo& previous = sDesc.bPreserved ? *psDrawable->buffers[psDrawable->uPresentedIndex] : render;

    DrawableParams& sParams = *psParams = {};
    sParams.eOrientation = sParams.ePrevOrientation = sDesc.eOrientation;
    // The size is the buffers' own, as sDesc may already hold one that waits for the next swap.
    sParams.uWidth = sParams.uPrevWidth = psDrawable->uWidth;
    sParams.uHeight = sParams.uPrevHeight = psDrawable->uHeight;
    sParams.uStrideInBytes = sParams.uPrevStrideInBytes = sim::BufferShape(*psDrawable)->uStrideInBytes;
    sParams.ePixelFormat = sParams.ePrevPixelFormat = sDesc.eFormat;
    sParams.uFBCMode = sParams.uPrevFBCMode = sDesc.uFBCMode;
    sParams.eLayout = sDesc.eLayout;

    // The device address doubles as the buffer's identity.
    sParams.uBufferID = sParams.uDevAddr = render.uDevVAddr;
    sParams.hMemory = render.hMemDesc;
    sParams.iAcquireFence = sDesc.hAcquireFence;
    sParams.asFBCClearValues[0] = sim::TableEntryOf(render);

    sParams.uPrevBufferID = sParams.uPrevDevAddr = previous.uDevVAddr;
    sParams.hPrevMemory = previous.hMemDesc;
    sParams.iPrevAcquireFence = sDesc.hPrevAcquireFence;
    sParams.asPrevFBCClearValues[0] = sim::TableEntryOf(previous);

    // Points into the drawable, so it is valid only while a use is held.
    sParams.psRenderSurface = &psDrawable->sSurface;
    sParams.eType = sDesc.eType;
    sParams.uFlags = sDesc.uFlags;
    sParams.uOriginX = sDesc.uOriginX;
    sParams.uOriginY = sDesc.uOriginY;
    return true;
}

bool KEGLFlagStartFrame(EGLDrawable* psDrawable)
{
    return psDrawable && !sim::InjectedError(__func__);
}

// Each call needs one KEGLSurfaceUnbind, which may be the call that deletes the drawable.
void KEGLSurfaceBind(EGLDrawable* psDrawable)
{
    psDrawable->uUses++;
}

void KEGLSurfaceUnbind(EGLScreenRecord*, EGLDrawable* psDrawable)
{
    sim::DestroyDrawable(psDrawable);
}

bool KEGLAcquireSurfaceCPUMapping(EGLDrawable* psDrawable, ZOLSRV_MEMDESC hMemory, void** ppvMemory)
{
    // The injected error is asked for first, so that such a failure leaves no mapping behind. A
    // null handle means the current render buffer.
    return !sim::InjectedError(__func__) &&
           ZOLSRVAcquireCPUMapping(hMemory ? hMemory : psDrawable->buffers[psDrawable->uRenderIndex]->hMemDesc,
                                   ppvMemory) == ZOLSRV_OK;
}

void KEGLReleaseSurfaceCPUMapping(EGLDrawable* psDrawable, ZOLSRV_MEMDESC hMemory)
{
    ZOLSRVReleaseCPUMapping(hMemory ? hMemory : psDrawable->buffers[psDrawable->uRenderIndex]->hMemDesc);
}
