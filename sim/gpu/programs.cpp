/*
 * Finds shader code in the USC heap, and collects the shared registers that a constant program
 * writes by running it against a listener. Both functions throw a fault when the code is unmapped
 * or the registers exceed their allocation.
 */
#include "sim/gpu/programs.h"

#include "sim/services/faults.h"

#include <algorithm>

namespace sim {
namespace {

struct SharedRegisterLoader final : PDSListener {
    void Write(hw::pds::Target eTarget, uint32_t uDestDword, std::span<const uint32_t> auData) override
    {
        if (eTarget != hw::pds::Target::Shared)
            return PDSListener::Write(eTarget, uDestDword, auData);
        // Writes may come in any order: the array only grows, and gaps stay zero. Two dwords at 6
        // make it at least 8 long.
        auRegister.resize(std::max(auRegister.size(), uDestDword + auData.size()));
        std::ranges::copy(auData, auRegister.begin() + uDestDword);
    }

    std::vector<uint32_t> auRegister;
};

} // namespace

shader::Program LoadShader(const PDSTask& sTask)
{
    const std::span<const uint8_t> code = FindMemory(HeapBase(HeapId::USC) + sTask.uCodeOffset);
    if (code.empty())
        ThrowFault("The shader code at offset 0x%x is not mapped", sTask.uCodeOffset);
    return shader::Program(code);
}

std::vector<uint32_t> LoadSharedRegisters(const PDSProgram& program, uint64_t uRegistersIn64s)
{
    constexpr size_t kAllocationUnit = 64;
    SharedRegisterLoader loader;
    program.Run({}, loader);
    // Checked after the run, in dwords: 2 units allow 128.
    if (loader.auRegister.size() > uRegistersIn64s * kAllocationUnit)
        ThrowFault("A constant program writes %zu shared registers, more than were allocated",
                   loader.auRegister.size());
    return std::move(loader.auRegister);
}

} // namespace sim
