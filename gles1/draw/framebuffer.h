// Binding, attaching to and destroying framebuffer objects.
#pragma once

#include "gles1/draw/framebuffer_state.h"

struct TextureObject;

// The names array's destroy callback.
void DestroyFrameBufferObject(GLES1Context& gc, NamedItem& sItem, bool bTeardown);

// Empties the slot, if it is occupied, after rendering what was drawn into its occupant.
void DetachFromFramebuffer(GLES1Context& gc, FrameBufferObject& sFramebuffer, AttachmentSlot eSlot);
// Empties each slot whose occupant has the name, which the caller is deleting. The attachments are looked at under the
// texture lock, as other contexts may change them.
void DetachNameFromFramebuffer(GLES1Context& gc, FrameBufferObject& sFramebuffer, NameType eType, GLuint uName);

// Drops a context's bindings and what its default framebuffer holds.
void FreeFrameBufferBindings(GLES1Context& gc);

// The texture that owns an attached level; null for a renderbuffer or an empty slot.
TextureObject* AttachedTexture(const Attachment* psAttachment);

// The EGL image that supplies the attachment's storage, or null.
EGLImageSourceInfo* StorageImageOf(const Attachment& sAttachment);

// The EGL image whose storage the attachment shares, as its source or its target, or null. The caller holds the
// texture lock, or copies what it finds under it.
const EGLImageSourceInfo* SharedImageOf(const Attachment* psAttachment);
const EGLImageSourceInfo* SharedImageOf(const TextureObject& sTexture);

// Whether another API can see the attachment through an EGL image, as its source or its target.
bool IsSharedThroughImage(const Attachment* psAttachment);

void DestroyRenderTargetSetup(GLES1Context& gc, FrameBufferObject& sFramebuffer);
