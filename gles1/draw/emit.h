// Writes one draw into the frame: the state that the dirty words mark, then the draw command. The caller holds the
// current surface's mutex, has validated the state and has placed the vertex streams.
#pragma once

#include "gles1/draw/draw_state.h"
#include "platform/hw/control_stream.h"

struct GLES1Context;

hw::Topology TopologyOf(PrimitiveType eType);

// Either may kick, and reopens a frame that an earlier kick has closed. After false the draw is lost.
bool WriteDCEDrawPrimitive(GLES1Context& gc, hw::Topology eTopology, const hw::DrawArguments& sArguments);
bool WriteDCEDrawPrimitive(GLES1Context& gc, hw::Topology eTopology, const hw::IndexedDrawArguments& sArguments);
