// Runs programs of the data sequencer, in the forms that the two libraries emit. Any other word is a device fault.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/hw/pds_words.h"

namespace sim {

// A shader that a program starts.
struct PDSTask {
    uint32_t uCodeOffset = 0; // in the shader-code heap
    uint32_t uTemps = 0;      // rounded up to an even number
    bool bBarrier = false;
};

// The shader core's side of a program. What a listener does not expect is a device fault.
class PDSListener {
public:
    virtual void Write(hw::pds::Target eTarget, uint32_t uDestDword, std::span<const uint32_t> auData);
    virtual void Iterate(uint32_t uIterationState, uint32_t uDestDword);
    virtual void Execute(const PDSTask& sTask);
    virtual void ComputeFence();

protected:
    ~PDSListener() = default;
};

// What the hardware sets before a program starts.
struct PDSInputs {
    // Vertex programs: the vertex and instance index. Compute programs: the work-group id in temps 0, 1 and 3, or the
    // local id in temps 0 and 1.
    std::array<uint32_t, hw::pds::kTempCount> auTemp{};
    bool bIf0 = true;  // the task is to be started
    bool bIf1 = false; // compute programs: this is the run for a whole work-group, not for a work-item
};

class PDSProgram {
public:
    // Copies the program out of device memory; both addresses are absolute. The data size is the one that the driver
    // declared to the hardware, and a const beyond it is a fault. Vertex programs have hw::pds::kVertexConstBase.
    PDSProgram(uint64_t uCodeAddress, uint64_t uDataAddress, uint32_t uDataDwords, uint32_t uConstBase = 0);

    void Run(const PDSInputs& sInputs, PDSListener& listener) const;

private:
    class Execution;

    std::vector<uint32_t> m_auCode;
    std::vector<uint32_t> m_auConst;
};

} // namespace sim
