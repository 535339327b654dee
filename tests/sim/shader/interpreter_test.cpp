// The stand-in shader core must show a driver's faults, not draw through them.
#include "sim/services/faults.h"
#include "sim/shader/interpreter.h"

#include <gtest/gtest.h>

namespace sim::shader {
namespace {

// output word 0 = the given word
Operation MoveToOutput(Bank bank, uint32_t uWord)
{
    return {.op = Op::Mov,
            .uSourceCount = 1,
            .uWriteMask = 1,
            .destBank = Bank::Output,
            .sources = {Source{{uWord}, {bank}}}};
}

// RunParts reads an array of these as raw program bytes, so the order of the fields is the layout
// of a part: header, one instruction, closing word.
struct PartCode {
    PartHeader header{kPartMagic, 1, 4};
    Operation operation = MoveToOutput(Bank::Shared, 0);
    uint32_t uLastWord = kEndInstruction;
};

uint32_t RunParts(std::initializer_list<PartCode> parts)
{
    // Just two shared words are loaded, so the result tells which part wrote last: 11 for shared
    // word 0, 22 for word 1.
    const uint32_t auShared[] = {11, 22};
    Registers registers;
    Program({reinterpret_cast<const uint8_t*>(parts.begin()), parts.size() * sizeof(PartCode)})
        .RunVertices(registers, auShared);
    return registers.outputs[0][0];
}

TEST(ShaderCore, RunsOnIntoTheNextPartOnlyWhenTheEndBitIsClear)
{
    // Without the end bit the run carries on into the next part, whose 22 replaces the 11. With no
    // next part, or one with a default header, it must fault.
    const PartCode open{.uLastWord = kEndInstruction & ~kEndBit};
    const PartCode second{.operation = MoveToOutput(Bank::Shared, 1)};
    EXPECT_EQ(RunParts({{}, second}), 11u);
    EXPECT_EQ(RunParts({open, second}), 22u);
    EXPECT_THROW(RunParts({open}), DeviceFault);
    EXPECT_THROW(RunParts({open, {.header = {}}}), DeviceFault);
}

TEST(ShaderCore, FaultsOnWhatWasNeverWrittenOrLoaded)
{
    // No instruction has written the temporary, and shared word 2 lies just past the two loaded.
    EXPECT_THROW(RunParts({{.operation = MoveToOutput(Bank::Temp, 0)}}), DeviceFault);
    EXPECT_THROW(RunParts({{.operation = MoveToOutput(Bank::Shared, 2)}}), DeviceFault);
}

} // namespace
} // namespace sim::shader
