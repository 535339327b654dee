// Framebuffer completeness, whose computation also gives a framebuffer object its drawable parameters and its render
// surface and makes them current.
#pragma once

#include "gles1/context/gl_api.h"

struct FrameBufferObject;
struct GLES1Context;

// The status of the bound framebuffer. May kick work. A framebuffer object that was found complete is not looked at
// again until the share group publishes a change that may concern it.
GLenum GetFrameBufferCompleteness(GLES1Context& gc);

// Has the next check look at the framebuffer object, which has changed in a way that no generation tells.
void ForgetFramebufferCompleteness(GLES1Context& gc);

// The same as a condition of drawing: raises GL_INVALID_FRAMEBUFFER_OPERATION_OES when it answers false.
bool RequireCompleteFramebuffer(GLES1Context& gc);

// Whether the bound framebuffer's colour storage is still the one that its drawable parameters describe: another
// context may have moved it since the completeness check. The caller holds the texture lock.
bool IsFramebufferDescriptionCurrent(const GLES1Context& gc);

// Renders what is pending on the framebuffer's surface, waits for it, and frees the surface.
void DestroyFBORenderSurface(GLES1Context& gc, FrameBufferObject& sFramebuffer);
