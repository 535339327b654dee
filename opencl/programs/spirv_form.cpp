#include "opencl/programs/spirv_form.h"

#include "common/services/host_memory.h"
#include "platform/hw/bit_field.h"

#include <algorithm>
#include <set>
#include <vector>

namespace {

constexpr uint32_t kMajorVersion = 1;
constexpr uint32_t kLatestMinorVersion = 6;

// The words of the header: magic, version, generator, id bound, schema.
enum HeaderWord : size_t { Magic, Version, Generator, Bound, Schema, HeaderWords };

// The opcodes whose operands the check reads, and the one capability that lets a module have no entry point.
enum class Op : uint16_t {
    MemoryModel = 14,
    EntryPoint = 15,
    Capability = 17,
    Function = 54,
    FunctionEnd = 56,
    FunctionCall = 57,
};
constexpr uint32_t kCapabilityLinkage = 5;

struct Instruction {
    Op eOp;
    std::span<const uint32_t> words; // the first holds the count and the opcode
};

// The version word holds the major and minor numbers in its middle bytes; the others are 0.
constexpr BitField<uint32_t, 8, 8> kMinorVersion;
constexpr BitField<uint32_t, 16, 8> kMajorVersionField;
constexpr uint32_t kVersionNumbers = kMinorVersion.kMask | kMajorVersionField.kMask;

// The first word of an instruction: its opcode, and its length in words.
constexpr BitField<uint32_t, 0, 16> kOpcode;
constexpr BitField<uint32_t, 16, 16> kWordCount;

// 1.0 to the latest minor version.
bool IsKnownVersion(uint32_t uVersion)
{
    return (uVersion & ~kVersionNumbers) == 0 && kMajorVersionField.Get(uVersion) == kMajorVersion &&
           kMinorVersion.Get(uVersion) <= kLatestMinorVersion;
}

// Empty when some instruction has no words or reaches beyond the module.
std::vector<Instruction> Split(std::span<const uint32_t> words)
{
    std::vector<Instruction> instructions;
    for (size_t i = HeaderWords; i < words.size();) {
        const uint32_t uCount = kWordCount.Get(words[i]);
        if (uCount == 0 || uCount > words.size() - i)
            return {};
        instructions.push_back({kOpcode.Get<Op>(words[i]), words.subspan(i, uCount)});
        i += uCount;
    }
    return instructions;
}

// Every function ends before the next begins, and every entry point and call names a function of the module.
bool HasWholeFunctions(const std::vector<Instruction>& instructions, uint32_t uBound)
{
    std::set<uint32_t> functions;
    bool bInFunction = false;
    for (const Instruction& sInstruction : instructions) {
        if (sInstruction.eOp == Op::Function) {
            if (bInFunction || sInstruction.words.size() != 5 || sInstruction.words[2] >= uBound)
                return false;
            functions.insert(sInstruction.words[2]);
            bInFunction = true;
        } else if (sInstruction.eOp == Op::FunctionEnd) {
            if (!bInFunction)
                return false;
            bInFunction = false;
        }
    }
    const auto names = [&](Op eOp, size_t uOperand) {
        return std::ranges::all_of(instructions, [&](const Instruction& sInstruction) {
            return sInstruction.eOp != eOp ||
                   (sInstruction.words.size() > uOperand && functions.contains(sInstruction.words[uOperand]));
        });
    };
    return !bInFunction && names(Op::EntryPoint, 2) && names(Op::FunctionCall, 3);
}

} // namespace

bool OCL_IsWellFormedSPIRV(std::span<const uint8_t> module)
{
    if (module.size() % sizeof(uint32_t) != 0 || module.size() < HeaderWords * sizeof(uint32_t))
        return false;
    std::vector<uint32_t> words(module.size() / sizeof(uint32_t));
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = LoadUnaligned<uint32_t>(module.data() + i * sizeof(uint32_t));
    if (words[Magic] != kSPIRVMagic || !IsKnownVersion(words[Version]) || words[Bound] == 0 || words[Schema] != 0)
        return false;

    const std::vector<Instruction> instructions = Split(words);
    const auto count = [&](Op eOp) { return std::ranges::count(instructions, eOp, &Instruction::eOp); };
    const bool bLinkage = std::ranges::any_of(instructions, [](const Instruction& sInstruction) {
        return sInstruction.eOp == Op::Capability && sInstruction.words.size() == 2 &&
               sInstruction.words[1] == kCapabilityLinkage;
    });
    return count(Op::Capability) != 0 && count(Op::MemoryModel) == 1 && (bLinkage || count(Op::EntryPoint) != 0) &&
           HasWholeFunctions(instructions, words[Bound]);
}
