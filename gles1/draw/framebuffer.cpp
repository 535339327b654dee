/*
 * Implements the framebuffer-object entry points and the rules for attaching, binding and
 * destroying. The entry points check their arguments and pass a counted reference on to
 * BindFrameBuffer or Attach, which own it from then on. Before an attachment changes hands, this
 * context's open frame that writes it is rendered; the change is made under the shared-objects
 * lock, and the old reference is let go of after it. psAttachedFramebuffer names the framebuffer
 * an object was last used with, and is how its surface is found. Changes mark a framebuffer's
 * status stale, so that the completeness check looks at it again.
 */
#include "gles1/draw/framebuffer.h"

#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "common/services/rm_resource.h"
#include "common/services/rm_wait.h"
#include "common/winsys/render_surface.h"
#include "gles1/context/entry_point.h"
#include "gles1/draw/attachment_lookup.h"
#include "gles1/draw/completeness.h"
#include "gles1/draw/current_drawable.h"
#include "gles1/draw/frame_holds.h"
#include "gles1/draw/schedule.h"
#include "gles1/texture/texture_object.h"
#include "platform/corvex/render_target.h"

#include <algorithm>
#include <atomic>

namespace {

NamesArray& FramebufferNames(const GLES1Context& gc)
{
    return SharedNames(gc, NameType::FrameBuffer);
}

NamedItem* CreateFrameBufferObject(GLES1Context& gc, GLuint uName, uint32_t)
{
    std::unique_ptr<FrameBufferObject> psFramebuffer = TryNew<FrameBufferObject>();
    if (!psFramebuffer)
        return nullptr;
    psFramebuffer->uName = uName;
    InitResource(gc, psFramebuffer->sResource, ResourceSubKind::Framebuffer, uName);
    // Contexts on different threads share the screen, so its counter is changed atomically.
    // DestroyFrameBufferObject takes the count back.
    std::atomic_ref(gc.psScreen->iFramebufferCount)++;
    return psFramebuffer.release();
}

void ReleaseFramebuffer(GLES1Context& gc, FrameBufferObject& sFramebuffer)
{
    // The default object is part of the context's state and is not counted, so releasing it does
    // nothing. Callers can thus treat it like the others.
    if (!sFramebuffer.IsDefault())
        NamedItemRelease(gc, FramebufferNames(gc), sFramebuffer);
}

void ReleaseAttachment(GLES1Context& gc, Attachment& sAttachment)
{
    if (TextureObject* psTexture = AttachedTexture(&sAttachment)) {
        // The attach count goes down first, because the release may be the last one and take the
        // texture with it.
        psTexture->uFramebufferAttachCount--;
        NamedItemRelease(gc, SharedNames(gc, NameType::Texture), *psTexture);
    } else {
        NamedItemRelease(gc, SharedNames(gc, NameType::RenderBuffer), static_cast<RenderBufferObject&>(sAttachment));
    }
}

// This context's surface of the framebuffer that the object was last used with, under the texture lock. Another
// context's surface is its own to render: the storage that an open frame of it writes is kept until the frame is done.
RenderSurface* OwnSurfaceOf(const GLES1Context& gc, const Attachment& sAttachment)
{
    const FrameBufferObject* psFramebuffer = sAttachment.psAttachedFramebuffer;
    return psFramebuffer ? psFramebuffer->SurfaceOf(gc) : nullptr;
}

// Renders what has been drawn into the object, even when its storage has moved since.
void RenderAttachedFramebuffer(GLES1Context& gc, const Attachment& sAttachment)
{
    // Without an open frame there is nothing to render, and another context's surface does not
    // come up here at all.
    if (RenderSurface* psSurface = OwnSurfaceOf(gc, sAttachment); psSurface && psSurface->bFrameStarted)
        FlushRenderSurface(gc, *psSurface, ScheduleTAFlag::Render);
}

// Has the next completeness check of each context that has the framebuffer bound look at it again.
void MarkStatusStale(GLES1Context& gc, FrameBufferObject& sFramebuffer)
{
    sFramebuffer.uStatus = kFramebufferStatusStale;
    PublishFramebufferChange(*gc.psSharedState);
}

// Renders what this context has drawn into the slot's occupant, and into the object when another framebuffer has
// it, before either changes.
void RenderBeforeAttaching(GLES1Context& gc, FrameBufferObject& sFramebuffer, AttachmentSlot eSlot,
                           const Attachment* psAttachment)
{
    // An occupant that has since been used with another framebuffer is passed over: its
    // psAttachedFramebuffer no longer leads to this one's surface.
    if (const Attachment* psOld = sFramebuffer.apsAttachments[eSlot];
        psOld && psOld->psAttachedFramebuffer == &sFramebuffer)
        RenderAttachedFramebuffer(gc, *psOld);
    // An object that is new to this framebuffer may have an open frame in its former one. That has
    // to be rendered while psAttachedFramebuffer still points there.
    if (psAttachment && psAttachment->psAttachedFramebuffer != &sFramebuffer)
        RenderAttachedFramebuffer(gc, *psAttachment);
}

// Empties the slot and hands over its occupant's reference, which the caller lets go of without the texture lock.
// Nothing here lets go of the lock.
Attachment* TakeAttachment(GLES1Context& gc, FrameBufferObject& sFramebuffer, AttachmentSlot eSlot)
{
    // The slot is emptied before the others are counted. A renderbuffer attached for both depth
    // and stencil keeps its link to the framebuffer when depth is taken, as the count is still 1,
    // and loses it when stencil goes too.
    Attachment* psAttachment = std::exchange(sFramebuffer.apsAttachments[eSlot], nullptr);
    if (!psAttachment)
        return nullptr;
    if (psAttachment->psAttachedFramebuffer == &sFramebuffer &&
        std::ranges::count(sFramebuffer.apsAttachments, psAttachment) == 0)
        psAttachment->psAttachedFramebuffer = nullptr;
    MarkStatusStale(gc, sFramebuffer);
    return psAttachment;
}

// The control stream is the context's, so it must hold no geometry of this surface when the next one starts.
void KickBeforeRebinding(GLES1Context& gc, RenderSurface& sSurface)
{
    const ScopedLock lock(sSurface.hMutex);
    if (!sSurface.bFrameStarted)
        return;
    // The texture lock is needed for the image check alone and is let go before the kick; with the
    // hint set it isn't taken. Colour storage shared through an image is rendered at once, other
    // frames need only their geometry kicked and can go on later.
    const bool bRender = gc.sAppHints.bDisableDeferredRender || [&] {
        const SharedObjectsLock objects(gc);
        return IsSharedThroughImage(gc.sFramebuffer.psBound->apsAttachments[kColourSlot]);
    }();
    // A failed kick is logged, and the binding goes on.
    if (ScheduleTA(gc, sSurface, bRender ? ScheduleTAFlag::Render : kGeometryOnly) != ScheduleResult::Ok)
        NJ_ERROR("glBindFramebufferOES: ScheduleTA did not work properly");
}

// Takes over the caller's reference.
void BindFrameBuffer(GLES1Context& gc, FrameBufferObject& sFramebuffer)
{
    FrameBufferObject& sOld = *gc.sFramebuffer.psBound;
    // Binding what is bound already changes nothing, but the caller's reference is one too many
    // and has to go.
    if (&sOld == &sFramebuffer)
        return ReleaseFramebuffer(gc, sFramebuffer);

    // This must come before psBound changes, since the kick looks at the old framebuffer's colour
    // attachment.
    if (gc.psRenderSurface)
        KickBeforeRebinding(gc, *gc.psRenderSurface);
    {
        const SharedObjectsLock lock(gc);
        // A texture that was rendered into may be bound to a unit already; validation flushes it before it is sampled.
        if (AttachedTexture(sOld.apsAttachments[kColourSlot]))
            gc.uDirtyFlags |= GLES_DIRTYFLAG_TEXTURE_STATE;

        // An object belongs to one framebuffer at a time, so that its renders reach the GPU in the order of the
        // calls.
        for (const Attachment* psAttachment : sFramebuffer.apsAttachments) {
            // These renders find their surface through the old psAttachedFramebuffer, so the loop
            // that claims the attachments comes after this one has finished. With both in one
            // loop, an attachment could be claimed before its frame was looked for.
            if (psAttachment && psAttachment->psAttachedFramebuffer != &sFramebuffer)
                RenderAttachedFramebuffer(gc, *psAttachment);
        }
        for (Attachment* psAttachment : sFramebuffer.apsAttachments) {
            if (psAttachment)
                psAttachment->psAttachedFramebuffer = &sFramebuffer;
        }
        // The binding now owns the reference that the caller passed in; the old framebuffer's is
        // given up at the end.
        gc.sFramebuffer.psBound = &sFramebuffer;
        TakeFramebufferDescription(gc);
        // The new framebuffer's surface is not chosen here, so no surface is current after a bind.
        // What follows restores the drawable parameters, and only where the status is not stale.
        SetCurrentSurface(gc, nullptr);
        // The context's own surface of the object goes on with the frame that it has open there, as it was described
        // then; the completeness check compares that with the object.
        if (sFramebuffer.IsDefault() && sFramebuffer.uStatus != kFramebufferStatusStale)
            SetCurrentDrawableParams(gc, sFramebuffer.sReadParams, sFramebuffer.sDrawParams);
        else if (const FramebufferSurface* psOwn = sFramebuffer.SurfaceOf(gc);
                 psOwn && sFramebuffer.uStatus != kFramebufferStatusStale)
            SetCurrentDrawableParams(gc, psOwn->sDescription, psOwn->sDescription);

        // The next completeness check kicks the renders that still have to sample the old contents.
        for (const Attachment* psAttachment : sFramebuffer.apsAttachments) {
            const TextureObject* psTexture = AttachedTexture(psAttachment);
            // Rendering into a texture that a kicked render still reads would change what that
            // render samples.
            if (psTexture && RM_IsResourceBusy3D(gc, psTexture->sResource, ResourceAccess::Read))
                MarkStatusStale(gc, sFramebuffer);
        }
    }
    // This may be the last reference and destroy the object. The code above still reads its colour
    // slot, and the destruction takes the shared-objects lock itself, so it waits until that lock
    // is gone.
    ReleaseFramebuffer(gc, sOld);
}

void InvalidateFBOIfAttached(GLES1Context& gc, const Attachment& sObject, FrameBufferObject& sFramebuffer)
{
    const TextureObject* psTexture = AttachedTexture(&sObject);
    const auto isSameObject = [&](const Attachment* psAttached) {
        // For a texture it is the whole object that counts, not the level. A change to one face of
        // a cube map also marks a framebuffer that renders into another face. A renderbuffer is
        // compared by its own address.
        return psTexture ? AttachedTexture(psAttached) == psTexture : psAttached == &sObject;
    };
    if (std::ranges::any_of(sFramebuffer.apsAttachments, isSameObject))
        MarkStatusStale(gc, sFramebuffer);
}

// Takes over the caller's reference to the object, which may be null.
void Attach(GLES1Context& gc, AttachmentSlot eSlot, Attachment* psAttachment)
{
    FrameBufferObject& sFramebuffer = *gc.sFramebuffer.psBound;
    Attachment* psOld = nullptr;
    {
        const SharedObjectsLock lock(gc);
        // Rendering comes first, while the slot and psAttachedFramebuffer still describe the frame
        // that is open.
        RenderBeforeAttaching(gc, sFramebuffer, eSlot, psAttachment);
        psOld = TakeAttachment(gc, sFramebuffer, eSlot);
        // TakeAttachment marks nothing when the slot was empty, so filling an empty slot needs
        // this.
        MarkStatusStale(gc, sFramebuffer);
        if (psAttachment) {
            psAttachment->psAttachedFramebuffer = &sFramebuffer;
            sFramebuffer.apsAttachments[eSlot] = psAttachment;
            // ReleaseAttachment takes this count back. Attaching the same texture level again
            // raises it from 1 to 2 here and returns it to 1 below, and the new reference keeps
            // the texture alive in between.
            if (TextureObject* psTexture = AttachedTexture(psAttachment))
                psTexture->uFramebufferAttachCount++;
        }
    }
    // The release can destroy the object, so it is done without the lock.
    if (psOld)
        ReleaseAttachment(gc, *psOld);
}

GLenum CheckFramebufferObjectBound(const GLES1Context& gc, GLenum eTarget)
{
    if (eTarget != GL_FRAMEBUFFER_OES)
        return GL_INVALID_ENUM;
    // The default framebuffer has no attachment points to change or query. GL_NO_ERROR is zero, so
    // callers can use the result directly as a condition.
    return gc.sFramebuffer.IsDefaultBound() ? GL_INVALID_OPERATION : GL_NO_ERROR;
}

std::optional<AttachmentSlot> SlotOf(GLenum eAttachment)
{
    switch (eAttachment) {
    case GL_COLOR_ATTACHMENT0_OES: return kColourSlot;
    case GL_DEPTH_ATTACHMENT_OES: return kDepthSlot;
    case GL_STENCIL_ATTACHMENT_OES: return kStencilSlot;
    default: return std::nullopt;
    }
}

// The face that a target names, when it suits the texture.
bool IsTextureTarget(GLenum eTarget)
{
    // This sorts out values that are no texture target at all, which are GL_INVALID_ENUM. A valid
    // target that doesn't suit the texture is found by FaceOf and becomes GL_INVALID_OPERATION.
    return eTarget == GL_TEXTURE_2D ||
           (eTarget >= GL_TEXTURE_CUBE_MAP_POSITIVE_X_OES && eTarget <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_OES);
}

std::optional<uint32_t> FaceOf(const TextureObject& sTexture, GLenum eTarget)
{
    if (sTexture.eTarget == TextureTargetIndex::Texture2D && eTarget == GL_TEXTURE_2D)
        return 0;
    // Positive X gives 0 and negative Z gives 5. GL_TEXTURE_2D is a smaller number than the cube
    // targets, so with a cube map it wraps around and fails the check against the face count.
    const uint32_t uFace = eTarget - GL_TEXTURE_CUBE_MAP_POSITIVE_X_OES;
    return sTexture.IsCubeMap() && uFace < kCubeFaceCount ? std::optional(uFace) : std::nullopt;
}

std::optional<GLint> QueryAttachment(const Attachment* psAttachment, GLenum ePName)
{
    // The type is the one thing that can be asked of an empty slot. An empty result from this
    // function makes the caller raise GL_INVALID_ENUM.
    if (ePName == GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_OES)
        return psAttachment ? psAttachment->uAttachmentType : GL_NONE_OES;
    if (!psAttachment)
        return std::nullopt;

    const TextureObject* psTexture = AttachedTexture(psAttachment);
    if (ePName == GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_OES)
        return psTexture ? psTexture->uName : static_cast<const RenderBufferObject*>(psAttachment)->uName;
    if (!psTexture)
        return std::nullopt;

    // The attachment has a texture, so it is a texture level and the cast holds.
    const auto& sLevel = static_cast<const TextureLevel&>(*psAttachment);
    if (ePName == GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL_OES)
        return sLevel.MipLevel();
    // A texture that isn't a cube map answers 0 instead of failing.
    if (ePName == GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE_OES)
        return psTexture->IsCubeMap() ? GL_TEXTURE_CUBE_MAP_POSITIVE_X_OES + sLevel.Face() : 0;
    return std::nullopt;
}

} // namespace

bool FlushAttachmentRenderSurface(GLES1Context& gc, Attachment& sAttachment, ScheduleTAFlags uFlags,
                                  AttachmentChange eChange)
{
    const SharedObjectsLock lock(gc);
    RenderSurface* psSurface = OwnSurfaceOf(gc, sAttachment);
    // If this context has no surface for the object, there is nothing of its own to flush, and
    // that counts as success.
    if (!psSurface)
        return true;
    // A changed attachment is refused before anything is flushed or waited for.
    if (sAttachment.bAttachmentChanged)
        return false;
    // Without an open frame, work that has been kicked may still use the surface. It is waited for
    // only if the caller asks.
    if (!psSurface->bFrameStarted) {
        if (uFlags.Any(ScheduleTAFlag::WaitForSurface))
            RM_WaitResourceKickedUses(gc, psSurface->sResource);
        return true;
    }

    // The frame may have been opened before the object's attachments changed: it is discarded only when all that it
    // writes is the attachment that is replaced.
    const FrameAttachmentState& sFrame = FramebufferSurface::Of(*psSurface).sFrameAttachments;
    // Discard replaces the caller's flags altogether, a wait for the surface included. A frame
    // that also writes depth or stencil, or whose colour is another object, is flushed with the
    // flags as given.
    if (eChange == AttachmentChange::Whole && sFrame.psColour == &sAttachment && sFrame.bColourOnly)
        uFlags = ScheduleTAFlag::Discard;
    return FlushRenderSurface(gc, *psSurface, uFlags);
}

void InvalidateAttachedFBOs(GLES1Context& gc, const Attachment& sAttachment)
{
    const SharedObjectsLock lock(gc);
    // Also a framebuffer that has lost its name and is bound in another context may hold the object.
    PublishFramebufferChange(*gc.psSharedState);
    // The walk reaches framebuffers that still have a name; the bound one is looked at separately
    // below. Being marked twice does no harm, as the status is simply set to stale again.
    ForEachNamedItem(FramebufferNames(gc), [&](NamedItem& sItem) {
        InvalidateFBOIfAttached(gc, sAttachment, static_cast<FrameBufferObject&>(sItem));
    });
    // It may have lost its name to another context's delete.
    InvalidateFBOIfAttached(gc, sAttachment, *gc.sFramebuffer.psBound);
}

void DetachFromFramebuffer(GLES1Context& gc, FrameBufferObject& sFramebuffer, AttachmentSlot eSlot)
{
    Attachment* psAttachment = nullptr;
    {
        const SharedObjectsLock lock(gc);
        // No new attachment is passed, so only the frame of the slot's occupant is rendered.
        RenderBeforeAttaching(gc, sFramebuffer, eSlot, nullptr);
        psAttachment = TakeAttachment(gc, sFramebuffer, eSlot);
    }
    if (psAttachment)
        ReleaseAttachment(gc, *psAttachment);
}

void DetachNameFromFramebuffer(GLES1Context& gc, FrameBufferObject& sFramebuffer, NameType eType, GLuint uName)
{
    // Textures and renderbuffers are named separately, so the type decides which kind an
    // attachment may be: texture 3 doesn't match renderbuffer 3. An equal number isn't enough
    // either, since a deleted name can be given out again, so HoldsName is asked about the item
    // itself.
    const auto holdsName = [&](const Attachment* psAttachment) {
        const NamedItem* psItem = nullptr;
        if (eType == NameType::Texture)
            psItem = AttachedTexture(psAttachment);
        else if (psAttachment && !psAttachment->IsTextureLevel())
            psItem = static_cast<const RenderBufferObject*>(psAttachment);
        return psItem && psItem->uName == uName && HoldsName(SharedNames(gc, eType), psItem, uName);
    };
    for (const AttachmentSlot eSlot : {kColourSlot, kDepthSlot, kStencilSlot}) {
        Attachment* psAttachment = nullptr;
        {
            // Other contexts attach under the lock.
            const SharedObjectsLock lock(gc);
            // The test and the removal share one hold of the lock, so the slot can't get another
            // occupant between them. The lock is let go before the reference is, and taken again
            // for the next slot.
            if (!holdsName(sFramebuffer.apsAttachments[eSlot]))
                continue;
            RenderBeforeAttaching(gc, sFramebuffer, eSlot, nullptr);
            psAttachment = TakeAttachment(gc, sFramebuffer, eSlot);
        }
        if (psAttachment)
            ReleaseAttachment(gc, *psAttachment);
    }
}

void DestroyFrameBufferObject(GLES1Context& gc, NamedItem& sItem, bool)
{
    const std::unique_ptr<FrameBufferObject> psFramebuffer(static_cast<FrameBufferObject*>(&sItem));
    // The surface and the render target setup go first, while the attachments are still in their
    // slots. The object's memory is freed when the function returns, after the last step has used
    // it.
    DestroyFBORenderSurface(gc, *psFramebuffer);
    DestroyRenderTargetSetup(gc, *psFramebuffer);
    // Detaching gives back the references that Attach stored, which may in turn destroy textures
    // or renderbuffers whose names are gone already.
    for (const AttachmentSlot eSlot : {kColourSlot, kDepthSlot, kStencilSlot})
        DetachFromFramebuffer(gc, *psFramebuffer, eSlot);
    RM_RemoveResource(gc, psFramebuffer->sResource);
    std::atomic_ref(gc.psScreen->iFramebufferCount)--;
}

void FreeFrameBufferBindings(GLES1Context& gc)
{
    FramebufferState& sState = gc.sFramebuffer;
    if (RenderBufferObject* psRenderBuffer = std::exchange(sState.psBoundRenderBuffer, nullptr))
        NamedItemRelease(gc, SharedNames(gc, NameType::RenderBuffer), *psRenderBuffer);
    if (!sState.IsDefaultBound()) {
        // The default object is bound before the old one is released, so psBound doesn't point to
        // an object that the release may destroy.
        FrameBufferObject& sBound = *std::exchange(sState.psBound, &sState.sDefault);
        SetCurrentSurface(gc, nullptr);
        ReleaseFramebuffer(gc, sBound);
    }
    if (gc.psSharedState) {
        // Frames are rendered first, as ForgetPendingRenderSurfaces releases what is left on the
        // list without rendering it. The list belongs to the shared state, so a context without
        // one skips all three steps.
        FlushPendingRenderSurfaces(gc, FlushWait::No);
        DropContextSurfaces(gc);
        ForgetPendingRenderSurfaces(gc);
    }
    // ReleaseFramebuffer passes over the default object, so its resource and its render target
    // setup are taken down here.
    RM_RemoveResource(gc, sState.sDefault.sResource);
    DestroyRenderTargetSetup(gc, sState.sDefault);
}

GLboolean glIsFramebufferOES(GLuint framebuffer)
{
    return WithContext([&](GLES1Context& gc) -> GLboolean { return IsNamedItem(FramebufferNames(gc), framebuffer); });
}

void glGenFramebuffersOES(GLsizei n, GLuint* framebuffers)
{
    WithContext([&](GLES1Context& gc) {
        if (n < 0)
            return SetError(gc, GL_INVALID_VALUE);
        // The count is known not to be negative by now, so the cast keeps its value. Without an
        // array no names are made and no error is set.
        if (framebuffers && !GenerateNames(FramebufferNames(gc), {framebuffers, static_cast<size_t>(n)}))
            SetError(gc, GL_OUT_OF_MEMORY);
    });
}

void glBindFramebufferOES(GLenum target, GLuint framebuffer)
{
    WithContext([&](GLES1Context& gc) {
        if (target != GL_FRAMEBUFFER_OES)
            return SetError(gc, GL_INVALID_ENUM);
        // Name 0 stands for the context's own default object, which needs no lookup and carries no
        // reference.
        if (framebuffer == 0)
            return BindFrameBuffer(gc, gc.sFramebuffer.sDefault);

        // A name that has no object yet gets one here. The reference that comes back passes to
        // BindFrameBuffer.
        NamedItem* psItem =
            RetrieveOrInsertNamedItem(gc, FramebufferNames(gc), framebuffer, target, CreateFrameBufferObject);
        if (!psItem) {
            NJ_ERROR("glBindFramebufferOES: Failed to Create FrameBuffer Object or, to insert it into NamesArray");
            return SetError(gc, GL_OUT_OF_MEMORY);
        }
        BindFrameBuffer(gc, static_cast<FrameBufferObject&>(*psItem));
    });
}

void glDeleteFramebuffersOES(GLsizei n, const GLuint* framebuffers)
{
    WithContext([&](GLES1Context& gc) {
        if (!framebuffers)
            return;
        if (n < 0)
            return SetError(gc, GL_INVALID_VALUE);

        const std::span auNames(framebuffers, static_cast<size_t>(n));
        for (const GLuint uName : auNames) {
            // Deleting the framebuffer that is bound here returns this context to the default one.
            // It has to happen before the names are deleted, while HoldsName can still match them.
            // Name 0 is skipped.
            if (uName != 0 && HoldsName(FramebufferNames(gc), gc.sFramebuffer.psBound, uName))
                BindFrameBuffer(gc, gc.sFramebuffer.sDefault);
        }
        DeleteNamedItems(gc, FramebufferNames(gc), auNames);
    });
}

void glFramebufferRenderbufferOES(GLenum target, GLenum attachment, GLenum renderbuffertarget, GLuint renderbuffer)
{
    WithContext([&](GLES1Context& gc) {
        if (const GLenum eError = CheckFramebufferObjectBound(gc, target))
            return SetError(gc, eError);
        const std::optional<AttachmentSlot> eSlot = SlotOf(attachment);
        if (!eSlot)
            return SetError(gc, GL_INVALID_ENUM);
        // Name 0 detaches, and is handled before the renderbuffer target is looked at.
        if (renderbuffer == 0)
            return Attach(gc, *eSlot, nullptr);
        if (renderbuffertarget != GL_RENDERBUFFER_OES)
            return SetError(gc, GL_INVALID_ENUM);

        NamedItem* psItem = LookupNamedItem(SharedNames(gc, NameType::RenderBuffer), renderbuffer);
        if (!psItem)
            return SetError(gc, GL_INVALID_OPERATION);
        // The reference from the lookup goes to Attach, which keeps it in the slot until the
        // attachment is replaced or detached.
        Attach(gc, *eSlot, static_cast<RenderBufferObject*>(psItem));
    });
}

void glFramebufferTexture2DOES(GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level)
{
    WithContext([&](GLES1Context& gc) {
        if (const GLenum eError = CheckFramebufferObjectBound(gc, target))
            return SetError(gc, eError);
        // Only the base level can be attached, and this is checked even when texture 0 asks to
        // detach.
        if (level != 0)
            return SetError(gc, GL_INVALID_VALUE);
        const std::optional<AttachmentSlot> eSlot = SlotOf(attachment);
        if (!eSlot)
            return SetError(gc, GL_INVALID_ENUM);
        if (texture == 0)
            return Attach(gc, *eSlot, nullptr);
        if (!IsTextureTarget(textarget))
            return SetError(gc, GL_INVALID_ENUM);

        NamesArray& sTextures = SharedNames(gc, NameType::Texture);
        auto* psTexture = static_cast<TextureObject*>(LookupNamedItem(sTextures, texture));
        if (!psTexture)
            return SetError(gc, GL_INVALID_OPERATION);
        const std::optional<uint32_t> uFace = FaceOf(*psTexture, textarget);
        if (!uFace) {
            // Attach is not reached on this path, so the reference from the lookup has to be given
            // back here.
            NamedItemRelease(gc, sTextures, *psTexture);
            return SetError(gc, GL_INVALID_OPERATION);
        }
        // The slot points to the level, but the reference is the texture's; ReleaseAttachment gets
        // from the one back to the other.
        Attach(gc, *eSlot, &psTexture->Level(*uFace, 0));
    });
}

void glGetFramebufferAttachmentParameterivOES(GLenum target, GLenum attachment, GLenum pname, GLint* params)
{
    WithContext([&](GLES1Context& gc) {
        // Other contexts can change or detach attachments under this lock, so it is held until the
        // value has been read.
        const SharedObjectsLock lock(gc);
        if (const GLenum eError = CheckFramebufferObjectBound(gc, target))
            return SetError(gc, eError);
        const std::optional<AttachmentSlot> eSlot = SlotOf(attachment);
        // An unknown attachment point and a parameter that doesn't apply to the occupant both end
        // as an empty value, and so as the same error.
        const std::optional<GLint> iValue =
            eSlot ? QueryAttachment(gc.sFramebuffer.psBound->apsAttachments[*eSlot], pname) : std::nullopt;
        if (!iValue)
            return SetError(gc, GL_INVALID_ENUM);
        if (params)
            *params = *iValue;
    });
}

GLenum glCheckFramebufferStatusOES(GLenum target)
{
    return WithContext([&](GLES1Context& gc) -> GLenum {
        if (target == GL_FRAMEBUFFER_OES)
            return GetFrameBufferCompleteness(gc);
        SetError(gc, GL_INVALID_ENUM);
        // Zero is no framebuffer status, so it can't be taken for an answer.
        return 0;
    });
}
