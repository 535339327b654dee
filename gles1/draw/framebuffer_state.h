// Framebuffer and renderbuffer objects, and a context's bindings of them. The objects are shared by a share group
// without a lock of their own: the share group's texture lock guards the attachments, the status, the render surface,
// the drawable parameters and the configuration of a framebuffer object, which other contexts look at when they
// change what is attached. A context reads its own copy of the bound object's description (FramebufferState). Only
// the context that opened a frame on a render surface kicks it.
#pragma once

#include "common/winsys/render_surface.h"
#include "gles1/context/names.h"
#include "gles1/draw/attachment.h"
#include "platform/drawable_params.h"

#include <array>
#include <atomic>
#include <cstdint>

struct CorvexRenderTargetSetup;
struct ZOLSRVMemInfo;
struct EGLDrawable;
struct EGLImageSourceInfo;

// A cached status that has to be computed again; on the default framebuffer, a drawable that cannot be rendered to.
inline constexpr GLenum kFramebufferStatusStale = 0xDEAD;

enum AttachmentSlot : uint32_t { kColourSlot, kDepthSlot, kStencilSlot, kNumAttachmentSlots };

struct FrameBufferObject : NamedItem {
    GLenum uStatus = GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_OES;
    FramebufferConfig sConfig;
    DrawableParams sDrawParams;
    DrawableParams sReadParams;
    std::array<Attachment*, kNumAttachmentSlots> apsAttachments{}; // each holds a reference to its object
    RenderSurface* psRenderSurface = nullptr;                      // owned; made by the completeness check
    const GLES1Context* psSurfaceContext = nullptr;                // whose completeness check made it
    RMResource sResource;
    CorvexRenderTargetSetup* hRenderTargetSetup = nullptr; // made by the start of a frame
    PixelFormat uRenderTargetSetupFormat{};

    bool IsDefault() const { return uName == 0; }
};

// What the kicks of an open frame need of the attachments. The start of the frame takes it under the texture lock, and
// the surface's mutex guards it from then on, so that a kick reads no object of the share group.
struct FrameAttachmentState {
    static constexpr size_t kMostImageSyncs = 3;
    std::array<uint64_t, kMostImageSyncs> auImageSyncs{}; // of a compressed image that holds the colour
    uint32_t uImageSyncCount = 0;
    bool bDepthStencilRenderbuffer = false; // a depth or stencil plane is a renderbuffer
};

// The render surface of a framebuffer object. The support library sees only the record it shares.
// It is held by the object and by each context that has it as its current surface, which may be another context than
// its maker: the maker replaces it when the attachments change size, or when the colour storage or the depth and
// stencil words change while another context's frame is open on it, since a frame keeps the description that it was
// opened with; the other context goes on using it until its next draw or binding moves it to the new one. The last
// holder renders and frees it.
//
// Each entry of the flush list holds it too, so a frame stays reachable until the context that opened it has kicked it.
// A surface that no framebuffer object has any more (bDetached) is reached only by its holders, so a context that
// lets go of it renders the frame that it opened there first.
struct FramebufferSurface : RenderSurface {
    FrameAttachmentState sFrameAttachments;
    std::atomic<uint32_t> uHolders = 1;
    std::atomic<bool> bDetached = false;

    static FramebufferSurface& Of(RenderSurface& sSurface) { return static_cast<FramebufferSurface&>(sSurface); }
    static const FramebufferSurface& Of(const RenderSurface& sSurface)
    {
        return static_cast<const FramebufferSurface&>(sSurface);
    }
};

struct ChannelBits {
    uint8_t uRed = 0;
    uint8_t uGreen = 0;
    uint8_t uBlue = 0;
    uint8_t uAlpha = 0;
    uint8_t uDepth = 0;
    uint8_t uStencil = 0;
};

struct RenderBufferObject : NamedItem, Attachment {
    GLenum eInternalFormat = 0;
    uint32_t uWidth = 0;
    uint32_t uHeight = 0;
    uint32_t uPaddedWidth = 0;
    uint32_t uPaddedHeight = 0;
    ChannelBits sBits;
    uint32_t uFBCMode = 0;
    uint32_t uStorageSize = 0;
    ZOLSRVMemInfo* psMemory = nullptr;
    // Each holds a counted use of its image, made before the link. Both, like the storage, are read and changed under
    // the texture lock.
    EGLImageSourceInfo* psSourceImage = nullptr;  // made from this renderbuffer; it then owns psMemory
    EGLImageSourceInfo* psStorageImage = nullptr; // supplies the storage
};

// A framebuffer object that a context has found complete, and the share group's generations when it did. It stays
// complete while it is bound and neither generation has moved.
struct CompletenessCheck {
    const FrameBufferObject* psFramebuffer = nullptr;
    uint64_t uFramebufferGeneration = 0;
    uint64_t uTextureGeneration = 0;
};

struct FramebufferState {
    FramebufferState() = default;
    FramebufferState(const FramebufferState&) = delete;
    FramebufferState& operator=(const FramebufferState&) = delete;

    FrameBufferObject sDefault; // stands for the window drawable
    FrameBufferObject* psBound = &sDefault;
    RenderBufferObject* psBoundRenderBuffer = nullptr;
    EGLDrawable* psWindowDrawable = nullptr;
    CompletenessCheck sLastComplete;
    // The bound framebuffer object's description as this context took it under the texture lock, at its binding and
    // at its completeness checks. The context's draws, viewport and reads use this copy without the lock; the object's
    // own records are written by whichever context checks it.
    DrawableParams sObjectDrawParams;
    DrawableParams sObjectReadParams;
    FramebufferConfig sObjectConfig;
    // The bound object's surface holds a frame that another context opened, so the next check gives it a new surface.
    bool bSurfaceHeldByOther = false;
    // Set while the completeness check looks at the attachments, which may flush the current surface through the
    // resource manager's callback: the thread holds no surface's mutex then, so the flush takes it.
    bool bCurrentSurfaceUnheld = false;
    // Set while the thread holds the mutex of its current surface, a framebuffer object's, and flushes others: a draw's
    // renders into its textures, once its frame is open, a flush and a finish. Another surface's flush lets go of the
    // current one for as long as it holds the other (SurfaceFlushLock).
    bool bCurrentSurfaceHeld = false;

    // A window's rows are stored top-down: either the pixel back end flips them or the driver inverts its own y.
    bool bPBEFlipY = false;
    bool bInvertY = false;

    bool IsDefaultBound() const { return psBound == &sDefault; }
};
