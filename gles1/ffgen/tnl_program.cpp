/*
 * Builds the vertex program for one key: the stages write instructions into a list, the back end
 * compiles it, and its record of the constants it placed becomes tables for loading them. One
 * FFTNLGenState carries the key, the list and the program through the stages, which register
 * inputs, outputs and constants as they emit code. The order is fixed, because the compile
 * parameters need the outputs that generation registers, and the constant tables and output
 * registers exist only after compiling. A failed step returns null, and the owning pointer
 * releases what was built.
 */
#include "gles1/ffgen/tnl_program.h"

#include "common/services/arithmetic.h"
#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "gles1/ffgen/tnl_generator.h"

#include <algorithm>

namespace {

using Buffer = CorvexConstantBuffer;

// The buffers that this code can fill: Ordinary ones from GL state through the bindings, the other
// two with fixed values. The second list has to stay a subset of the first.
constexpr std::array kLoadedBuffers{Buffer::Ordinary, Buffer::Literal, Buffer::Builtin};
constexpr std::array kStaticBuffers{Buffer::Literal, Buffer::Builtin};

// The transform comes first because later stages read the eye-space position and normal. The view
// vector follows, since reflection and point attenuation use it and its distances. End must be the
// last instruction.
void GenerateCode(FFTNLGenState& state)
{
    FFTNLGenTransformCode(state);
    if (state.Has(FFTNLFlag::EyeVector))
        FFTNLGenViewVectorCode(state);

    if (state.Has(FFTNLFlag::Lighting))
        FFTNLGenLighting(state);
    else
        FFTNLGenUnlitColourCode(state);

    if (state.Has(FFTNLFlag::TexCoords))
        FFTNLGenTexCoordCode(state);
    if (state.key.ePointMode != FFTNLPointMode::None)
        FFTNLGenPointSizeCode(state);
    if (state.Has(FFTNLFlag::ClipPlanes))
        FFTNLGenClipDistanceCode(state);
    if (state.key.uFlags.Any(FFTNLFlag::FogLinear | FFTNLFlag::FogExp | FFTNLFlag::FogExp2))
        FFTNLGenFogCode(state);
    CorvexAppendInst(state.list, MakeInstruction(CorvexOpcode::End));
}

// Matrices that are addressed through the index register have to stay together.
void AddPaletteRange(CompileParams& params, FFTNLConstantKind eKind, uint32_t uMatrices)
{
    // Each kind owns kWordsPerConstantKind words of the source index space, so PaletteMatrices,
    // kind 6, starts at six times that.
    const uint32_t uFirst = kWordsPerConstantKind * ToUnderlying(eKind);
    params.asRanges[params.uConstantRangeCount++] = {uFirst, uFirst + Operand::kWordsPerMatrix * uMatrices};
    // Points into params itself, so a copy of params would still refer to the original's ranges.
    params.psConstantRanges = params.asRanges.data();
    params.uFlags |= CorvexCompileFlag::ConstantRanges;
}

void SetupCVXParams(const FFTNLGenState& state, CompileParams& params)
{
    const FFTNLKey& key = state.key;
    params.uFlags |=
        CorvexCompileFlag::FullPrecision | CorvexCompileFlag::Standard | CorvexCompileFlag::TransformAndLighting;
    // The words below the base are not available to this program: a base of 16 in a space of 704
    // leaves 688. The tables add the base again when they give destinations.
    params.uConstantSpace = key.uConstantSpace - key.uConstantBase;

    if (state.Has(FFTNLFlag::MatrixPalette))
        AddPaletteRange(params, FFTNLConstantKind::PaletteMatrices, key.uPaletteMatrices);
    if (state.Has(FFTNLFlag::MatrixPalette | FFTNLFlag::Normals))
        AddPaletteRange(params, FFTNLConstantKind::PaletteNormalMatrices, key.uPaletteMatrices);

    // Varyings are described by component. The front colour, semantic 4 and size 4, fills entries
    // 4 to 7; an output of size 0 fills none.
    for (const FFTNLProgramIO& output : state.program.asOutputs)
        std::fill_n(params.auVaryings.begin() + output.uSemantic, output.uSize, output.uFlags);
}

void MapStateConstants(const FFTNLGenState& state, const CorvexConstantTable& table, FFTNLProgram& program)
{
    for (const CorvexConstantPlacement& placement : table[Buffer::Ordinary].InRegisters()) {
        // With the aligned base removed, the quotient is the kind and the remainder the word
        // within its block: 12 * kWordsPerConstantKind + 5 is word 5 of Light0. The kind must have
        // received a binding during generation, as the optional is read without a test.
        const uint32_t uIndex = placement.SourceIndex() - AlignUp(program.uConstantBase, kCorvexChannels);
        const uint32_t uKind = uIndex / kWordsPerConstantKind;
        FFTNLBinding& binding = program.asBindings[*state.auBindingOfKind[uKind]];
        binding.eKind = FFTNLConstantKind{uKind};
        binding.asMappings.push_back({uIndex % kWordsPerConstantKind, placement.uHwWord + program.uConstantBase});
    }
}

// For these buffers the placement's source is the value itself, not an index, so no binding is
// involved.
void ListStaticConstants(const CorvexConstantTable& table, FFTNLProgram& program)
{
    for (const Buffer eBuffer : kStaticBuffers) {
        for (const CorvexConstantPlacement& placement : table[eBuffer].InRegisters())
            program.asStaticConstants.push_back({placement.uSource, placement.uHwWord + program.uConstantBase});
    }
}

// Turns the back end's list of the constants that it kept into where each of them comes from.
bool CalculateConstantBindings(const FFTNLGenState& state, FFTNLProgram& program)
{
    const CorvexHwProgram& hw = *program.sCompiled.psHw;
    const CorvexConstantTable& table = *hw.psTables;
    program.uConstantBase = state.key.uConstantBase;
    program.uConstantWords = hw.uConstantCount + program.uConstantBase;

    for (uint32_t uBuffer = 0; uBuffer < kCorvexConstantBufferCount; ++uBuffer) {
        // An unknown buffer in use is logged but does not stop the construction.
        if (table.asBuffers[uBuffer].uRegisterCount != 0 && std::ranges::count(kLoadedBuffers, Buffer{uBuffer}) == 0)
            NJ_ERROR("CalculateConstantBindings: Unhandled constant type");
    }
    CheckConstantBuffers("CalculateConstantBindings", hw, kLoadedBuffers);

    // The bindings must have their final size before MapStateConstants indexes them. The count is
    // known once the stages have run.
    if (!TryAllocating([&] { program.asBindings.resize(state.uBindingCount); })) {
        NJ_ERROR("malloc: psBindings");
        return false;
    }
    if (!TryAllocating([&] { ListStaticConstants(table, program); })) {
        NJ_ERROR("CalculateConstantBindings: malloc: psProg->psStaticConstants");
        return false;
    }
    if (!TryAllocating([&] { MapStateConstants(state, table, program); })) {
        NJ_ERROR("CalculateConstantBindings: malloc: psProg->psAllMappings");
        return false;
    }
    return true;
}

std::unique_ptr<FFTNLProgram> NewProgram(CorvexContext* hCorvex, const ShaderGenOptions& options)
{
    auto psProgram = TryNew<FFTNLProgram>();
    if (!psProgram) {
        NJ_ERROR("calloc: psProg");
        return nullptr;
    }
    if (!(psProgram->sCompiled.psHw = NewHwProgram(hCorvex))) {
        NJ_ERROR("ConstructFFTNLProgram: Calloc for psHw failed");
        return nullptr;
    }
    if (!(psProgram->sCompiled.psParams = NewCompileParams(CorvexProgramType::Vertex, options))) {
        NJ_ERROR("ConstructFFTNLProgram: Calloc for psParams failed");
        return nullptr;
    }
    return psProgram;
}

} // namespace

std::unique_ptr<FFTNLProgram> ConstructFFTNLProgram(const FFTNLKey& key, CorvexContext* hCorvex,
                                                    const ShaderGenOptions& options)
{
    const ScratchMark mark(*options.psScratch);
    auto psProgram = NewProgram(hCorvex, options);
    if (!psProgram)
        return nullptr;

    FFTNLGenState state{key, {hCorvex, *options.psScratch}, *psProgram};
    if (!CorvexBeginList(state.list)) {
        NJ_ERROR("ConstructFFTNLProgram: Calloc for psInstruction failed");
        return nullptr;
    }
    // The stages grow the program's vectors, and an allocation failure there ends up here.
    // Failures of the instruction list are recorded in its own flag instead, which is why that is
    // tested separately.
    if (!TryAllocating([&] { GenerateCode(state); })) {
        NJ_ERROR("malloc: psProgram->psInputs");
        return nullptr;
    }
    if (state.list.bFailed)
        return nullptr;

    CompiledProgram& compiled = psProgram->sCompiled;
    SetupCVXParams(state, *compiled.psParams);
    if (Compile(compiled, state.list.psHead, Builtin::kValues) != CorvexError::None)
        return nullptr;

    // Generation knows an output just by its semantic. The back end chooses the register, which is
    // looked up by the output's first component.
    for (FFTNLProgramIO& output : psProgram->asOutputs)
        output.uHwRegister = compiled.psHw->auOutputRegister[output.uSemantic];
    return CalculateConstantBindings(state, *psProgram) ? std::move(psProgram) : nullptr;
}
