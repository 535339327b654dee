// The stand-in's one copy engine. Both transfer fronts describe their work as a TransferOp, which owns its records.
// The engine has no state: ordering and fences belong to the fronts.
#pragma once

#include <optional>

#include "platform/transfer_queue.h"
#include "sim/formats/texel_codec.h"

namespace sim {

struct TransferOp {
    TQSurface sSource; // unused by a fill
    TQSurface sDest;
    TQRegion sRegion;
    TQFilter eFilter = TQFilter::Point;
    std::optional<Texel> sFillColour; // four floats, or four integers for an integer format
};

// False for a rectangle that leaves its surface or exceeds 32768 on a side, and for a pair of formats that the engine
// cannot convert. Reads no device memory.
bool CanTransfer(const TransferOp& op);

// Moves the texels on the calling thread. Touching unmapped or unbacked device memory is a device fault.
void RunTransfer(const TransferOp& op);

} // namespace sim
