// Framebuffer and renderbuffer objects, and a context's bindings of them. The objects are shared by a share group
// without a lock of their own: the share group's texture lock guards the attachments, the status, the contexts' render
// surfaces, the drawable parameters and the configuration of a framebuffer object, which other contexts look at when
// they change what is attached. A context draws into a framebuffer object through a render surface of its own, which
// no other context opens, kicks or closes a frame on, and reads its own copy of the object's description.
#pragma once

#include "common/winsys/render_surface.h"
#include "gles1/context/names.h"
#include "gles1/draw/attachment.h"
#include "platform/drawable_params.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

struct CorvexRenderTargetSetup;
struct ZOLSRVMemInfo;
struct EGLDrawable;
struct EGLImageSourceInfo;

// A cached status that has to be computed again; on the default framebuffer, a drawable that cannot be rendered to.
inline constexpr GLenum kFramebufferStatusStale = 0xDEAD;

enum AttachmentSlot : uint32_t { kColourSlot, kDepthSlot, kStencilSlot, kNumAttachmentSlots };

// What the kicks of an open frame need of the attachments, taken under the texture lock when the frame opens, so that
// a kick reads no object of the share group.
struct FrameAttachmentState {
    static constexpr size_t kMostImageSyncs = 3;
    std::array<uint64_t, kMostImageSyncs> auImageSyncs{}; // of a compressed image that holds the colour
    uint32_t uImageSyncCount = 0;
    bool bDepthStencilRenderbuffer = false; // a depth or stencil plane is a renderbuffer
    // What the frame writes, which the object's attachments may no longer be: only its context compares it.
    const Attachment* psColour = nullptr;
    bool bColourOnly = false; // no depth or stencil plane
};

// One context's render surface of a framebuffer object. The support library sees only the record it shares. Only the
// thread of the context that it belongs to reads or writes it, so it needs no mutex: no other context finds it, and a
// frame opened on it is kicked and closed by that context alone. Other contexts that draw into the same object have
// surfaces of their own; their frames are ordered with this one's by the uses that each records on the attachments.
//
// It is counted (uHolders): the object holds it, and so do the context while it has it current, each entry of the
// flush list and each flush in progress. The context replaces it when it finds the attachments of another size, and
// renders its frame there first. A context that changes the object never touches another context's surface: that
// surface keeps the description that its frame was opened with, and the storage that the frame writes is kept for it
// by the uses it recorded, until its context's next check of the object renders the frame and takes the new one. When
// the object lets go of it (bDetached), its context renders the frame that it opened there as it lets go of it too,
// and the last holder frees it.
struct FramebufferSurface : RenderSurface {
    FrameAttachmentState sFrameAttachments;
    // The object's description as its context last took it for this surface: what its frames write, and its size.
    DrawableParams sDescription;
    std::atomic<uint32_t> uHolders = 1;
    std::atomic<bool> bDetached = false;

    static FramebufferSurface& Of(RenderSurface& sSurface) { return static_cast<FramebufferSurface&>(sSurface); }
    static const FramebufferSurface& Of(const RenderSurface& sSurface)
    {
        return static_cast<const FramebufferSurface&>(sSurface);
    }
};

// A context's surface of a framebuffer object, which the object holds.
struct ContextSurface {
    GLES1Context* psContext = nullptr;
    FramebufferSurface* psRenderSurface = nullptr;
};

struct FrameBufferObject : NamedItem {
    GLenum uStatus = GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_OES;
    FramebufferConfig sConfig;
    DrawableParams sDrawParams;
    DrawableParams sReadParams;
    std::array<Attachment*, kNumAttachmentSlots> apsAttachments{}; // each holds a reference to its object
    // One for each context that has drawn into it, made by that context's completeness check; the texture lock guards
    // the list, and each context's FramebufferState lists the objects that hold a surface of it under the same lock.
    std::vector<ContextSurface> asRenderSurfaces;
    RMResource sResource;
    CorvexRenderTargetSetup* hRenderTargetSetup = nullptr; // made by the start of a frame
    PixelFormat uRenderTargetSetupFormat{};

    bool IsDefault() const { return uName == 0; }

    // The context's surface of the object, or null. The caller holds the texture lock.
    FramebufferSurface* SurfaceOf(const GLES1Context& gc) const
    {
        for (const ContextSurface& sEntry : asRenderSurfaces) {
            if (sEntry.psContext == &gc)
                return sEntry.psRenderSurface;
        }
        return nullptr;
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
    // The framebuffer objects that hold a surface of this context, under the texture lock: the context takes its
    // surfaces out of them when it ends, and an object that ends takes itself out of this list.
    std::vector<FrameBufferObject*> apsSurfaceObjects;

    // A window's rows are stored top-down: either the pixel back end flips them or the driver inverts its own y.
    bool bPBEFlipY = false;
    bool bInvertY = false;

    bool IsDefaultBound() const { return psBound == &sDefault; }
};
