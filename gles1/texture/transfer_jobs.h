// Describes texture storage, buffers and colour buffers to the transfer queue, and queues jobs between them. The queue
// takes the resource manager's mutex.
#pragma once

#include "gles1/texture/level.h"
#include "gles1/texture/pixel_spans.h"
#include "platform/transfer_queue.h"

// Tightly packed rows, as a host copy or a staging buffer has them.
TQSurface DescribeBuffer(const ZOLSRVMemInfo& sBuffer, PixelFormat eFormat, TextureSize sSize);

// The level's place in the texture's memory, or the texture's image target.
TQSurface DescribeStoredLevel(const TextureLevel& sLevel);

// A drawable as the transfer queue reads it. A compressed window is reached through one of the context's descriptors,
// which holds the table entry of its buffer; the context retires, rewrites and frees its descriptors once no job uses
// them, so a job that reads the drawable records its use on psDescriptor too.
struct DrawableSource {
    TQSurface sSurface;
    RMResource* psDescriptor = nullptr;
};

// The sizes are those of the memory, so they are exchanged for a buffer that is turned on its side.
DrawableSource DescribeDrawable(GLES1Context& gc, const DrawableParams& sDrawable);

// Null stands for no resource. A job reads through a drawable's descriptor (psDescriptor) beside what it reads.
struct TransferResources {
    RMResource* psRead = nullptr;
    RMResource* psWritten = nullptr;
    RMResource* psDescriptor = nullptr;
};

// Queues the buffer's texels for a rectangle of the stored level. The queue takes the buffer when it accepts the job,
// and frees it afterwards; otherwise the buffer is left to the caller.
bool TQTextureUpload(GLES1Context& gc, ZOLSRVMemInfo& sBuffer, TextureLevel& sLevel, const LevelRect& sRect);

// Queues a copy of the rectangle of that size at the origin.
bool TQMBlitSurface(GLES1Context& gc, TextureSize sSize, const TQSurface& sSource, const TQSurface& sDest,
                    TransferResources sResources);

// The queue refuses a rectangle that does not lie wholly on the drawable.
bool TQCopyTextureDataFromSurface(GLES1Context& gc, const DrawableParams& sDrawable, const ReadRect& sFrom,
                                  const TQSurface& sDest, const LevelRect& sTo, TransferResources sResources);

bool WaitForTransferQueue(GLES1Context& gc);
bool WaitForTransfersOf(GLES1Context& gc, const RMResource& sResource);
