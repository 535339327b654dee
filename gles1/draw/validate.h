// Turns the dirty bits that state calls have set into programs, constants and state words. The caller holds the current
// surface's frame and the texture lock. The bits stay set for emission, so a failure is tried again by the next draw.
#pragma once

#include "gles1/context/context.h"
#include "gles1/draw/start_of_frame.h"

#include <utility>

// Another context of the share group can give a buffer new storage or a new size without touching this one's dirty
// words. The streams may be looked at only while no bit says that they are stale.
inline bool HaveBuffersMoved(const DrawState& sDraw)
{
    for (const VertexStream& sStream : sDraw.sStreams.Active()) {
        if (StorageAddressOf(sStream.psBuffer) != sStream.uStorageAddress ||
            BufferSizeOf(sStream.psBuffer) != sStream.uBufferSize)
            return true;
    }
    return StorageAddressOf(sDraw.psElementBuffer) != sDraw.uElementStorageAddress;
}

// Another context may also have changed a texture since this one last looked.
inline bool NeedsValidation(const GLES1Context& gc)
{
    return (gc.uDirtyFlags | gc.sArrays.psBound->uDirtyFlags).Any() || HaveBuffersMoved(gc.sDraw) ||
           gc.sDraw.uTextureGeneration != gc.psSharedState->uTextureGeneration.load(std::memory_order_relaxed);
}

// The current surface's frame, then the texture lock, which a draw holds from its validation until it is written: the
// uses that it records keep what it read alive for the GPU. A draw into its own open frame takes no surface mutex, and
// a context that shares with nobody takes no texture lock.
struct DrawLocks {
    FrameLock surface;
    DrawObjectsLock objects;

    bool IsHeld() const { return surface.IsHeld(); }
    void Unlock()
    {
        objects.Unlock();
        surface.Unlock();
    }
};

// PrepareToDraw, then the texture lock; neither is held when the surface cannot be drawn into. Inline, as every draw
// takes them.
inline DrawLocks LockForDraw(GLES1Context& gc)
{
    FrameLock surface = PrepareToDraw(gc);
    if (!surface.IsHeld())
        return {};
    return {.surface = std::move(surface), .objects = DrawObjectsLock(gc)};
}

// A failure raises GL_OUT_OF_MEMORY.
DrawResult ValidateState(GLES1Context& gc);

// Marks what depends on the kind of primitive, when that changes.
void ChangePrimitiveType(GLES1Context& gc, PrimitiveType eType);
