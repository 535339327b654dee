// Turns the dirty bits that state calls have set into programs, constants and state words. The caller holds the current
// surface's mutex. The bits stay set for emission, so a failure is tried again by the next draw.
#pragma once

#include "gles1/context/context.h"

// Another context of the share group can give a buffer new storage without touching this one's dirty words. The streams
// may be looked at only while no bit says that they are stale.
inline bool HaveBuffersMoved(const DrawState& sDraw)
{
    for (const VertexStream& sStream : sDraw.sStreams.Active()) {
        if (StorageAddressOf(sStream.psBuffer) != sStream.uStorageAddress)
            return true;
    }
    return StorageAddressOf(sDraw.psElementBuffer) != sDraw.uElementStorageAddress;
}

inline bool NeedsValidation(const GLES1Context& gc)
{
    return (gc.uDirtyFlags | gc.sArrays.psBound->uDirtyFlags).Any() || HaveBuffersMoved(gc.sDraw);
}

// A failure raises GL_OUT_OF_MEMORY.
DrawResult ValidateState(GLES1Context& gc);

// Marks what depends on the kind of primitive, when that changes.
void ChangePrimitiveType(GLES1Context& gc, PrimitiveType eType);
