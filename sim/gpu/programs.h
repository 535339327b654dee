// Fetches the programs that the vertex and the pixel stage run, from the heaps that the hardware addresses by offset.
#pragma once

#include "sim/pds/interpreter.h"
#include "sim/services/address_space.h"
#include "sim/shader/interpreter.h"

namespace sim {

// Addresses and sizes of PDS programs are packed in these units.
inline constexpr uint32_t kPDSUnitBytes = 16;
inline constexpr uint32_t kPDSUnitDwords = kPDSUnitBytes / sizeof(uint32_t);

constexpr DeviceAddress InPDSHeap(uint64_t uOffset)
{
    return HeapBase(HeapId::PDS) + uOffset;
}

shader::Program LoadShader(const PDSTask& sTask);

// Runs a constant program, and answers the shared registers as far as it has written them.
std::vector<uint32_t> LoadSharedRegisters(const PDSProgram& program, uint64_t uRegistersIn64s);

} // namespace sim
