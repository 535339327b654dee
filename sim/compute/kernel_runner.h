// Runs the code of a compute kernel for every work-item of a launch. Any device thread may call it; launches of the
// same code take turns.
#pragma once

#include "platform/services/types.h"

#include <array>
#include <span>

namespace sim {

struct KernelLaunch {
    DeviceAddress uCodeAddress; // with the heap's base added
    std::span<const uint32_t> sharedRegisters;
    std::array<uint32_t, 3> auGroupCount;
    std::array<uint32_t, 3> auGroupSize;
    std::array<uint32_t, 3> auLastGroupSize; // the group size where the last work-group is whole
    uint32_t uLocalMemoryDwords;             // what the entry allocates for each work-group
};

// Throws a DeviceFault for code that is not a kernel's, and for an unmapped address in an argument.
void RunKernel(const KernelLaunch& sLaunch);

} // namespace sim
