// What a test can set and see in the stand-in compute device.
#pragma once

#include "platform/compute.h"

#include <vector>

namespace sim {

// The next kick that is submitted does none of its work and leaves this reason in the robustness buffer.
void FaultNextComputeKick(uint32_t uReason);

struct ComputeKickRecord {
    uint32_t uKickNumber;
    Flags<CDMKickFlag> uFlags;
    uint32_t uDistributionCount;
    bool bHasCheckFence;
    bool bHasUpdateFence;
};
// The kicks since the last call; the first call starts the recording.
std::vector<ComputeKickRecord> TakeComputeKicks();

} // namespace sim
