// The test behind the checks that follow a draw, for a caller that knows which few buffers it has written.
#pragma once

#include "common/services/circular_buffer.h"

inline uint32_t CBUF_UnkickedBytes(const CBUFBuffer& buffer)
{
    const uint32_t uWrite = buffer.uWriteOffset;
    return uWrite - buffer.uKickedOffset + (uWrite < buffer.uKickedOffset ? buffer.uSize : 0);
}

inline bool CBUF_HasReachedThreshold(const CBUFBuffer& buffer)
{
    const uint32_t uUnkicked = CBUF_UnkickedBytes(buffer);
    return uUnkicked >= buffer.uKickThreshold && uUnkicked != 0;
}
