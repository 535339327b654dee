// Binding, attaching to and destroying framebuffer objects.
#pragma once

#include "gles1/draw/framebuffer_state.h"

// The names array's destroy callback.
void DestroyFrameBufferObject(GLES1Context& gc, NamedItem& sItem, bool bTeardown);

// Empties the slot, if it is occupied, after rendering what was drawn into its occupant.
void DetachFromFramebuffer(GLES1Context& gc, FrameBufferObject& sFramebuffer, AttachmentSlot eSlot);
// Empties each slot whose occupant has the name, which the caller is deleting. The attachments are looked at under the
// texture lock, as other contexts may change them.
void DetachNameFromFramebuffer(GLES1Context& gc, FrameBufferObject& sFramebuffer, NameType eType, GLuint uName);

// Drops a context's bindings and what its default framebuffer holds.
void FreeFrameBufferBindings(GLES1Context& gc);
