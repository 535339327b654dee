#include "opencl/programs/spirv_form.h"

#include "common/services/host_memory.h"

#include <algorithm>
#include <set>
#include <vector>

namespace {

constexpr uint32_t kMagic = 0x07230203;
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

// 1.0 to the latest minor version; the bytes above and below the two numbers are 0.
bool IsKnownVersion(uint32_t uVersion)
{
    const uint32_t uMajor = uVersion >> 16, uMinor = (uVersion >> 8) & 0xFF;
    return (uVersion & 0xFF0000FF) == 0 && uMajor == kMajorVersion && uMinor <= kLatestMinorVersion;
}

// Empty when some instruction has no words or reaches beyond the module.
std::vector<Instruction> Split(std::span<const uint32_t> words)
{
    std::vector<Instruction> instructions;
    for (size_t i = HeaderWords; i < words.size();) {
        const uint32_t uCount = words[i] >> 16;
        if (uCount == 0 || uCount > words.size() - i)
            return {};
        instructions.push_back({static_cast<Op>(words[i] & 0xFFFF), words.subspan(i, uCount)});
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
    if (words[Magic] != kMagic || !IsKnownVersion(words[Version]) || words[Bound] == 0 || words[Schema] != 0)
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
