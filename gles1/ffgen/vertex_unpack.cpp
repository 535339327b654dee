#include "gles1/ffgen/vertex_unpack.h"

#include "common/services/log.h"
#include "gles1/ffgen/instruction_array.h"

#include <algorithm>

namespace {

using enum CorvexOpcode;
using Format = CorvexDataFormat;

constexpr const char* kCaller = "CreateVertexUnpackPaddingCode";
constexpr size_t kFrameRecords = 2; // the preamble and the end
constexpr uint32_t kOptionAWord = 4;

// By VUPFormat. Fixed point has an instruction of its own.
constexpr std::array kPackModes{PackMode::S8,  PackMode::U8,       PackMode::S16,      PackMode::U16,
                                PackMode::F16, PackMode::F32,      PackMode::S32,      PackMode::S32,
                                PackMode::U32, PackMode::S1010102, PackMode::U1010102, PackMode::F111110};

struct IntegerUnpack {
    Format eDest;
    Format eSource;
};

// By VUPFormat.
constexpr std::array<IntegerUnpack, 4> kIntegerUnpacks{{
    {Format::S32, Format::S8},
    {Format::U32, Format::U8Component},
    {Format::S32, Format::S16},
    {Format::U32, Format::U16},
}};

constexpr std::array kPaddings{Immediate(0.0f), Immediate(1.0f), Immediate(1)};

Operand Component(CorvexRegisterType eType, uint32_t uComponent)
{
    return Operand(eType, uComponent / kCorvexChannels).Channel(uComponent % kCorvexChannels);
}

bool Is1010102(VUPFormat eFormat)
{
    return eFormat == VUPFormat::S1010102 || eFormat == VUPFormat::U1010102;
}

// Such a value is unpacked to floats, and converted as a whole after its x, which comes last.
bool NeedsConversionMove(const VUPOperation& operation)
{
    return operation.eKind == VUPKind::Unpack && operation.bToInteger && Is1010102(operation.eFormat) &&
           operation.uDestComponent % kCorvexChannels == 0;
}

bool UnpackToFloat(InstructionArray& code, const VUPOperation& operation, const Operand& dest, const Operand& source)
{
    const uint32_t uFormat = ToUnderlying(operation.eFormat);
    if (uFormat >= kPackModes.size()) {
        NJ_ERROR("%s: UNPACK (to float) format (%d) not supported", kCaller, uFormat);
        return false;
    }

    if (operation.eFormat == VUPFormat::Fixed)
        code.Emit(UnpackFixed, dest, {source});
    else
        code.Emit(
            Unpack, dest,
            {source, Immediate(kPackModes[uFormat]), Immediate(operation.bNormalise), Immediate(operation.bExtraFlag)});
    return true;
}

bool UnpackToInteger(InstructionArray& code, const VUPOperation& operation, const Operand& dest, const Operand& source)
{
    const uint32_t uFormat = ToUnderlying(operation.eFormat);
    if (uFormat < kIntegerUnpacks.size()) {
        code.Emit(UnpackInteger, dest.As(kIntegerUnpacks[uFormat].eDest),
                  {source.As(kIntegerUnpacks[uFormat].eSource)});
        return true;
    }
    if (!Is1010102(operation.eFormat)) {
        NJ_ERROR("%s: UNPACK (to integer) format (%d) not supported", kCaller, uFormat);
        return false;
    }

    UnpackToFloat(code, operation, dest, source);
    if (NeedsConversionMove(operation)) {
        const Format eInteger = operation.eFormat == VUPFormat::S1010102 ? Format::S32 : Format::U32;
        code.Emit(Mov, dest.Masked(CorvexMask::kXYZW).As(eInteger), {source.Swizzled(CorvexSwizzle::XYZW)});
    }
    return true;
}

bool EmitOperation(InstructionArray& code, const VUPDescription& description, uint32_t uIndex)
{
    const VUPOperation& operation = description.asOperations[uIndex];
    const Operand source = Component(CorvexRegisterType::VertexInput, operation.uSourceComponent);
    const Operand dest =
        Component(description.bWriteToTemps ? CorvexRegisterType::Temp : CorvexRegisterType::VertexInput,
                  operation.uDestComponent);

    switch (operation.eKind) {
    case VUPKind::Unpack:
        return operation.bToInteger ? UnpackToInteger(code, operation, dest, source)
                                    : UnpackToFloat(code, operation, dest, source);
    case VUPKind::Copy: code.Emit(Mov, dest.AsBits(), {source.AsBits()}); return true;
    case VUPKind::Pad:
        if (ToUnderlying(operation.ePadding) >= kPaddings.size()) {
            NJ_ERROR("%s: Operation %d has invalid padding value", kCaller, uIndex);
            return false;
        }
        code.Emit(Mov, dest, {kPaddings[ToUnderlying(operation.ePadding)]});
        return true;
    }
    NJ_ERROR("%s: Operation %d has invalid type", kCaller, uIndex);
    return false;
}

void SetupParams(const VUPDescription& description, CompileParams& params)
{
    params.uFlags |= CorvexCompileFlag::FirstLinkedPart;
    params.uTargetFlags |= CorvexTargetFlag::ProgramStart;
    if (description.bOptionA) {
        params.uFlags |= CorvexCompileFlag::UnpackOptionA;
        params.uTargetFlags |= CorvexTargetFlag::UnpackOptionA;
        params.uWord3256 = kOptionAWord;
    }
    if (description.pauOptionBWords) {
        params.uTargetFlags |= CorvexTargetFlag::UnpackOptionB;
        params.auWords216 = *description.pauOptionBWords;
    }
}

} // namespace

CompiledProgram CreateVertexUnpackPaddingCode(const VUPDescription& description, const ShaderGenOptions& options)
{
    if (!description.bCompleteProgram)
        return {};

    const auto asOperations = description.asOperations;
    InstructionArray code(kFrameRecords + asOperations.size() +
                          std::ranges::count_if(asOperations, NeedsConversionMove));
    if (!code) {
        NJ_ERROR("%s: Malloc for Corvex instructions failed", kCaller);
        return {};
    }
    for (uint32_t uIndex = 0; uIndex < asOperations.size(); ++uIndex) {
        if (!EmitOperation(code, description, uIndex))
            return {};
    }

    CompiledProgram program = NewCompiledProgram(kCaller, description.hCorvex, CorvexProgramType::Vertex, options);
    if (!program)
        return {};
    SetupParams(description, *program.psParams);
    return CheckCompileResult(kCaller, Compile(program, code.Finish(), {})) ? std::move(program) : CompiledProgram{};
}
