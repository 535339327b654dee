// What texture levels and renderbuffers have in common as attachments of a framebuffer object.
#pragma once

#include "common/services/rm_types.h"
#include "gles1/context/gl_api.h"
#include "gles1/draw/schedule_flags.h"

struct FrameBufferObject;
struct GLES1Context;

struct Attachment {
    FrameBufferObject* psAttachedFramebuffer = nullptr; // the last one that it was attached to or bound with
    RMResource sResource;                               // see GetAttachmentSurface
    bool bAttachmentChanged = false;                    // its storage has moved since completeness looked
    GLenum uAttachmentType = GL_TEXTURE;                // or GL_RENDERBUFFER_OES

    bool IsTextureLevel() const { return uAttachmentType == GL_TEXTURE; }
};

// Whether the change that a flush makes way for replaces all of the attachment's contents.
enum class AttachmentChange : bool { Partial, Whole };

// Flushes the framebuffer that the object is attached to. False when the flush fails or the storage has just moved.
bool FlushAttachmentRenderSurface(GLES1Context& gc, Attachment& sAttachment, ScheduleTAFlags uFlags,
                                  AttachmentChange eChange);

// Marks stale every framebuffer that holds the renderbuffer, or any level of the level's texture.
void InvalidateAttachedFBOs(GLES1Context& gc, const Attachment& sAttachment);
