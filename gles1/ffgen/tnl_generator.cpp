/*
 * Keeps the books on what a generated program reads and writes, so that the code stages can ask
 * for a constant, input or output wherever they need it. The first request records an entry and
 * later ones find it again, so the order of the stages decides the numbering of inputs and
 * bindings. A new output is also classed by how it is interpolated, and its size added to the
 * program's total for that class.
 */
#include "gles1/ffgen/tnl_generator.h"

#include <algorithm>

namespace {

constexpr uint32_t kUnassignedRegister = 0xDEADBEEF;

// Position, point size and clip distances go to the rasteriser; the other outputs are interpolated for the pixels.
void ClassifyOutput(FFTNLGenState& state, FFTNLProgramIO& output)
{
    if (output.uFlags.None(CorvexVarying::Iterated))
        return;

    const bool bColour = output.uSemantic == FFTNLOutput::kFrontColour || output.uSemantic == FFTNLOutput::kBackColour;
    // Callers may pass Smooth already set; clearing it keeps it from standing beside Point or
    // Flat. Point mode is tested first and so overrides flat shading.
    output.uFlags.Clear(CorvexVarying::Smooth);
    if (state.key.ePointMode != FFTNLPointMode::None) {
        output.uFlags |= CorvexVarying::Point;
        state.program.uPointComponents += output.uSize;
    } else if (bColour && state.Has(FFTNLFlag::FlatShading)) {
        output.uFlags |= CorvexVarying::Flat;
        state.program.uFlatComponents += output.uSize;
    } else {
        output.uFlags |= CorvexVarying::Smooth;
        state.program.uSmoothComponents += output.uSize;
    }
}

} // namespace

Operand FFTNLGenState::StateConstant(FFTNLConstantKind eKind, uint32_t uItem)
{
    std::optional<uint32_t>& uBinding = auBindingOfKind[ToUnderlying(eKind)];
    if (!uBinding)
        uBinding = uBindingCount++;
    // Kind 3, item 2 is constant 386 past the base.
    return Constant(key.uConstantBase + kItemsPerConstantKind * ToUnderlying(eKind) + uItem);
}

Operand FFTNLAddInput(FFTNLGenState& state, FFTNLInputKind eKind, uint32_t uComponentCount)
{
    std::vector<FFTNLInput>& asInputs = state.program.asInputs;
    auto input = std::ranges::find(asInputs, eKind, &FFTNLInput::eKind);
    if (input == asInputs.end()) {
        // Each input takes a whole register whatever its component count: the third starts at
        // component 8, register 2.
        const auto uFirstComponent = static_cast<uint32_t>(kCorvexChannels * asInputs.size());
        input = asInputs.insert(input, {eKind, uFirstComponent, uComponentCount});
    }
    return {CorvexRegisterType::VertexInput, input->uFirstComponent / kCorvexChannels};
}

Operand FFTNLAddProgramIO(FFTNLGenState& state, uint32_t uSemantic, uint32_t uSize, Flags<CorvexVarying> uFlags)
{
    std::vector<FFTNLProgramIO>& asOutputs = state.program.asOutputs;
    if (std::ranges::count(asOutputs, uSemantic, &FFTNLProgramIO::uSemantic) == 0) {
        // The register is left open; the returned operand carries the semantic in its place.
        asOutputs.push_back({uSemantic, uSize, kUnassignedRegister, uFlags});
        ClassifyOutput(state, asOutputs.back());
    }
    return {CorvexRegisterType::VertexOutput, uSemantic};
}
