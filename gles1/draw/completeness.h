// Framebuffer completeness, whose computation also gives a framebuffer object its drawable parameters and its render
// surface and makes them current.
#pragma once

#include "gles1/context/context.h"

// The status of the bound framebuffer. May kick work. A framebuffer object that was found complete is not looked at
// again until the share group publishes a change that may concern it.
GLenum GetFrameBufferCompleteness(GLES1Context& gc);

// Has the next check look at the framebuffer object, which has changed in a way that no generation tells.
void ForgetFramebufferCompleteness(GLES1Context& gc);

// Whether the bound framebuffer is complete by what the context knows already, without a lock: the window's status is
// the context's own, and a framebuffer object's is as last found while the share group has published no change since.
inline bool IsKnownComplete(const GLES1Context& gc)
{
    const FramebufferState& sState = gc.sFramebuffer;
    if (sState.IsDefaultBound())
        return sState.sDefault.uStatus == GL_FRAMEBUFFER_COMPLETE_OES;
    const CompletenessCheck& sLast = sState.sLastComplete;
    const ContextSharedState& sShared = *gc.psSharedState;
    return sLast.psFramebuffer == sState.psBound &&
           sLast.uFramebufferGeneration == sShared.uFramebufferGeneration.load(std::memory_order_relaxed) &&
           sLast.uTextureGeneration == sShared.uTextureGeneration.load(std::memory_order_relaxed);
}

// What RequireCompleteFramebuffer does when the status is not known.
bool CheckFramebufferForDrawing(GLES1Context& gc);

// The same as a condition of drawing: raises GL_INVALID_FRAMEBUFFER_OPERATION_OES when it answers false.
inline bool RequireCompleteFramebuffer(GLES1Context& gc)
{
    return IsKnownComplete(gc) || CheckFramebufferForDrawing(gc);
}

// Whether the bound framebuffer's storage is still the one that its drawable parameters describe, and the context's
// current surface is its own surface of the object, described the same: another context may have moved the storage,
// or checked the object again, since this context's completeness check. The caller holds the texture lock.
bool IsFramebufferDescriptionCurrent(const GLES1Context& gc);

// Takes the contexts' surfaces from the framebuffer as it ends. This context's frame there is rendered and waited for;
// another context renders its own when it lets go of its surface, which is freed once no one holds it.
void DestroyFBORenderSurface(GLES1Context& gc, FrameBufferObject& sFramebuffer);

// Takes the context's surfaces out of every framebuffer object that holds one, rendering their frames, as it ends.
void DropContextSurfaces(GLES1Context& gc);
