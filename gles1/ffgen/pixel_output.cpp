/*
 * Turns a key into a compiled pixel-output program in two phases: the instructions are first
 * collected in a PFOGenState, then compiled and their constants grouped by kind. The per-target
 * generators append to the same linked list and read the running output offset from that state. A
 * failed append is only recorded in the state, so emitting code needs no checks;
 * PFOGenerateProgram tests the flag once, before it compiles.
 */
#include "gles1/ffgen/pixel_output.h"

#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "gles1/ffgen/pfo_generator.h"

#include <algorithm>

namespace {

using enum CorvexOpcode;
using Buffer = CorvexConstantBuffer;

constexpr uint32_t kConstantSpace = 0x40;
constexpr std::array kSupportedBuffers{Buffer::Ordinary,    Buffer::Builtin, Buffer::OutputData,
                                       Buffer::SurfaceData, Buffer::Backend, Buffer::Literal};

// coverage = the mask that alpha stands for, and the sample mask.
void GenerateCoverage(PFOGenState& state)
{
    const PFOKey& key = state.key;
    const Operand coverage = state.Register(PFOTemp::Coverage).x();
    const Operand sampleMask = Constant(ToUnderlying(PFOConstantKind::SampleMask)).x().AsBits();

    // Only the first target's alpha drives coverage, however many targets there are.
    if (key.bAlphaToCoverage) {
        state.Emit(Pack, coverage,
                   {IncomingColour(key.asTargets[0]).w(), Immediate(PackMode::CoverageMask), Immediate(false),
                    Immediate(CorvexPackRounding::Default)});
    }
    // With both sources the masks are intersected; with one, that mask is used alone. At least one
    // must be enabled, which GenerateCode checks, or the final move would read a temporary that
    // nothing has written.
    if (key.bSampleCoverage && key.bAlphaToCoverage)
        state.Emit(And, coverage.AsBits(), {sampleMask, coverage.AsBits()});
    else if (key.bSampleCoverage)
        state.Emit(Mov, coverage.AsBits(), {sampleMask});
    state.Emit(Mov, Pixel(kCorvexCoverageMaskRegister).x().AsBits(), {coverage.AsBits()});
}

void GenerateCode(PFOGenState& state)
{
    const PFOKey& key = state.key;
    // The preamble must be appended first, because PFOCompile hands the front of the list to the
    // compiler as the program's start.
    PFOAppendInstruction(state, MakePreamble());
    if (key.eMode == PFOMode::Blend && (key.bAlphaToCoverage || key.bSampleCoverage))
        GenerateCoverage(state);

    for (uint32_t uTarget = 0; uTarget < key.uTargetCount; ++uTarget) {
        if (key.eMode == PFOMode::Blend)
            PFOBlendTarget(state, uTarget);
        else if (key.eMode == PFOMode::LogicOp)
            PFOLogicOpTarget(state, uTarget);
        // Advanced after the target is generated, so each target sees only the words before its
        // own. With four-channel F16 targets of 2 words each, the fifth one sees an offset of 8,
        // where PFOOutputLayout starts to write whole words.
        state.uOutputOffset += PFOOutputWords(key.asTargets[uTarget]);
    }
    PFOAppendInstruction(state, MakeInstruction(End));
}

void SetupParams(const PFOKey& key, CompileParams& params)
{
    params.uFlags |= CorvexCompileFlag::Standard;
    params.uFlags.Assign(CorvexCompileFlag::Multisampled, key.uSampleCount > 1);
    // The comparison relies on the order of the enumerators: SelectedSamples and whatever ranks
    // above it set the flag.
    params.uTargetFlags.Assign(CorvexTargetFlag::FollowsSampleRateCode,
                               key.eBlendExitMode >= CorvexExecutionMode::SelectedSamples);
    params.uTargetFlags.Assign(CorvexTargetFlag::RenderTargetSetup, key.hRenderTargetSetup != nullptr);
    params.uTargetFlags.Assign(CorvexTargetFlag::BackgroundClear, key.bBackgroundClear);
    params.eExecutionMode = key.eSampleMode;
    params.uSampleCount = key.uSampleCount;
    params.uSharedRegisterBase = key.uBlendConstantCount;
    params.uConstantSpace = kConstantSpace;
    params.hRenderTargetSetup = key.hRenderTargetSetup;
}

void GroupConstants(PFOProgram& program)
{
    const auto asPlacements = (*program.sCompiled.psHw->psTables)[Buffer::Ordinary].InRegisters();
    for (const CorvexConstantPlacement& placement : asPlacements) {
        // A source index counts single channels across the constants. With four channels, index 9
        // is channel 1 of constant 2, the SampleMask.
        const PFOConstantKind eKind{placement.SourceIndex() / kCorvexChannels};
        if (eKind > PFOConstantKind::SampleMask) {
            NJ_ERROR("PFOCompile: Unsupported constant index");
            continue;
        }

        // One group exists per kind, in the order in which the kinds first appear. The iterator is
        // taken again from insert because growing the vector invalidates the old one.
        auto group = std::ranges::find(program.asGroups, eKind, &PFOConstantGroup::eKind);
        if (group == program.asGroups.end())
            group = program.asGroups.insert(group, {eKind});
        // Destinations are relative to the first placement, even if that one was skipped above.
        // The subtraction is unsigned, so the first placement has to hold the lowest word.
        group->asPlacements.push_back({placement.SourceIndex() % kCorvexChannels,
                                       static_cast<uint32_t>(placement.uHwWord - asPlacements[0].uHwWord)});
    }
}

bool PFOCompile(const PFOGenState& state, PFOProgram& program)
{
    CompiledProgram& compiled = program.sCompiled;
    if (!(compiled.psHw = NewHwProgram(state.key.hCorvex))) {
        NJ_ERROR("PFOCompile: Failed to allocate memory for HW structure");
        return false;
    }
    if (!(compiled.psParams = NewCompileParams(CorvexProgramType::Pixel, state.options))) {
        NJ_ERROR("PFOCompile: Failed to allocate memory for params structure");
        return false;
    }

    SetupParams(state.key, *compiled.psParams);
    // The front of the list stands for the whole program, since the instructions are chained
    // through psNext. The list must not be empty here; the caller ensures that by testing bFailed
    // first.
    if (Compile(compiled, state.apsInstructions.front().get(), PFOBuiltin::kValues) != CorvexError::None)
        return false;
    CheckConstantBuffers("PFOCompile", *compiled.psHw, kSupportedBuffers);
    // Growing the groups can run out of memory, which is reported as a failed compile like the
    // allocations above.
    return TryAllocating([&] { GroupConstants(program); });
}

} // namespace

void PFOGenState::Emit(CorvexOpcode eOpcode, const Operand& dest, Sources sources)
{
    PFOAppendInstruction(*this, MakeInstruction(key.hCorvex, eOpcode, dest, sources));
}

void PFOAppendInstruction(PFOGenState& state, const CorvexInstruction& instruction)
{
    auto& apsList = state.apsInstructions;
    // Taken before the push so that the old tail can be linked to the new entry. The list stores
    // pointers, so when the vector grows the instructions stay where they are and the psNext links
    // remain valid.
    CorvexInstruction* psTail = apsList.empty() ? nullptr : apsList.back().get();
    if (!TryAllocating([&] { apsList.push_back(std::make_unique<CorvexInstruction>(instruction)); })) {
        NJ_ERROR("PFOAppendInstruction: Failed to allocate memory for new instruction");
        state.bFailed = true;
    } else if (psTail) {
        psTail->psNext = apsList.back().get();
    }
}

std::unique_ptr<PFOProgram> PFOGenerateProgram(const PFOKey& key, Flags<CorvexHwFlag> uBlendFlags,
                                               const ShaderGenOptions& options)
{
    auto psProgram = TryNew<PFOProgram>();
    if (!psProgram) {
        NJ_ERROR("PFOGenerateProgram: Failed to allocate memory for PFOProgram");
        return nullptr;
    }

    // The state refers to the key and the options without copying them, and it owns the
    // instructions, which are freed when this function returns.
    PFOGenState state{key, options, uBlendFlags};
    GenerateCode(state);
    if (state.bFailed || !PFOCompile(state, *psProgram)) {
        NJ_ERROR("PFOGenerateProgram: Failed to compile program");
        return nullptr;
    }
    return psProgram;
}
