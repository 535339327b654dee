/*
 * Prepares and runs the pixel shader of a draw or background object. Construction runs the PDS
 * programs, which call back into Iterate and Execute to record the iterators and load the shader.
 * For each quad, Interpolate must come first, filling the input registers from the vertex outputs;
 * Shade then adds position and tile colours and runs the shader. Both work on m_sRegisters, where
 * ColourOf finds the result until the next quad overwrites it.
 */
#include "sim/gpu/pixel_stage.h"

#include "platform/hw/iteration_state.h"
#include "sim/services/faults.h"

#include <bit>

using namespace hw;
using sim::shader::Floats;

namespace sim {
namespace {

// Pixel and coefficient programs have their code right behind their data.
PDSProgram ProgramBehindData(uint64_t uOffset, uint32_t uDataDwords)
{
    // With 8 dwords of data at offset 0x100, the code starts at 0x120.
    return {InPDSHeap(uOffset + uDataDwords * sizeof(uint32_t)), InPDSHeap(uOffset), uDataDwords};
}

uint32_t FirstOutputWord(uint32_t uState)
{
    return IterationState::kFirstOutputWord + IterationState::Offset.Get(uState) / IterationState::kOffsetsPerWord;
}

uint32_t ComponentCount(uint32_t uState)
{
    return IterationState::ComponentsMinus1.Get(uState) + 1;
}

std::array<Floats, 2> PerspectiveWeights(const Quad& sQuad, const Primitive& sPrimitive)
{
    const auto& [a, b, c] = sPrimitive.asCorner;
    // Equal values make the correction an identity, so the weights are returned unchanged and
    // without rounding from the division.
    if (a.fInverseW == b.fInverseW && a.fInverseW == c.fInverseW)
        return sQuad.weight;
    // Weights that are linear in the window must be scaled by 1/w and normalised again. Halfway
    // between corners with 1/w of 1 and 0.5, the second weight is 0.25 / 0.75, or one third, not
    // one half.
    const Floats second = sQuad.weight[0] * b.fInverseW, third = sQuad.weight[1] * c.fInverseW;
    const Floats sum = (1.0f - sQuad.weight[0] - sQuad.weight[1]) * a.fInverseW + second + third;
    return {second / sum, third / sum};
}

} // namespace

PixelStage::PixelStage(const GeometryState& sState)
{
    sState.Require(StateGroup::PixelStateIndex);
    const auto sPixelState = ReadDevice<PixelState>(
        InPDSHeap(uint64_t{PixelStateIndex::AddressIn16Bytes.Get(sState.uPixelStateIndex)} * kPDSUnitBytes));
    // The constant data address matters only if the sizes ask for such data, so a draw without it
    // need not send the group.
    if (PixelSizes::ConstantDataIn16Bytes.Test(sPixelState.uSizes))
        sState.Require(StateGroup::PixelConstantData);
    Load(PixelPrograms::PixelProgramIn16Bytes.Get(sPixelState.uPrograms) * kPDSUnitBytes,
         PixelPrograms::ConstantCodeIn16Bytes.Get(sPixelState.uPrograms) * kPDSUnitBytes, sState.uPixelConstantData,
         sPixelState.uSizes);
}

// A background object carries its own addresses and sizes, so no state group is required here.
PixelStage::PixelStage(const BackgroundObject& sBackground)
{
    Load(BackgroundPrograms::PixelProgramIn16Bytes.Get(sBackground.uPrograms) * kPDSUnitBytes,
         BackgroundPrograms::ConstantCodeIn16Bytes.Get(sBackground.uPrograms) * kPDSUnitBytes,
         sBackground.uConstantData, sBackground.uSizes);
}

void PixelStage::Load(uint64_t uPixelProgram, uint64_t uConstantCode, uint64_t uConstantData, uint64_t uSizes)
{
    // A size of zero skips the program and leaves the shared registers empty.
    if (const uint32_t uDwords = PixelSizes::ConstantDataIn16Bytes.Get<uint32_t>(uSizes) * kPDSUnitDwords)
        m_auShared = LoadSharedRegisters({InPDSHeap(uConstantCode), InPDSHeap(uConstantData), uDwords},
                                         PixelSizes::SharedRegistersIn64s.Get(uSizes));
    // Passing this object as the listener is what fills m_iterators; without coefficient data the
    // shader gets no interpolated inputs.
    if (const uint32_t uDwords = PixelSizes::CoefficientDataIn16Bytes.Get<uint32_t>(uSizes) * kPDSUnitDwords)
        ProgramBehindData(PixelSizes::CoefficientProgramIn16Bytes.Get(uSizes) * kPDSUnitBytes, uDwords).Run({}, *this);
    ProgramBehindData(uPixelProgram, pds::kPixelConstCount).Run({}, *this);
    // Only Execute sets m_shader, so this check lets Shade dereference it without testing.
    if (!m_shader)
        ThrowFault("A pixel program starts no shader");
}

void PixelStage::Iterate(uint32_t uIterationState, uint32_t uDestDword)
{
    const uint32_t uCount = ComponentCount(uIterationState);
    // Checking both ranges once here lets Interpolate index the inputs and vertex outputs for
    // every quad without further tests.
    if (uDestDword + uCount > shader::kInputWords || FirstOutputWord(uIterationState) + uCount > shader::kOutputWords)
        ThrowFault("Iterator 0x%08x into dword %u is out of range", uIterationState, uDestDword);
    m_iterators.push_back({uIterationState, uDestDword});
}

void PixelStage::Execute(const PDSTask& sTask)
{
    m_shader = LoadShader(sTask);
}

void PixelStage::Interpolate(const Quad& sQuad, const Primitive& sPrimitive, std::span<const VertexOutputs> vertices)
{
    const std::array<Floats, 2> perspective = PerspectiveWeights(sQuad, sPrimitive);
    const auto& [a, b, c] = sPrimitive.asCorner;
    const auto Component = [&](uint32_t uState, uint32_t i) -> Floats {
        // Point coordinates fill components 0 and 1; component 2 reads 0 and component 3 reads 1.
        if (IterationState::PointCoord.Test(uState))
            return i < sQuad.pointCoord.size() ? sQuad.pointCoord[i] : Floats{} + (i == 3 ? 1.0f : 0.0f);
        const uint32_t uWord = FirstOutputWord(uState) + i;
        // The flat vertex is named apart from the corners, so clipping and corner swaps do not
        // change which vertex supplies the value.
        if (IterationState::Mode.Get<IterationMode>(uState) == IterationMode::Flat)
            return Floats{} + vertices[sPrimitive.uFlatVertex][uWord];

        // In this form a value that is the same at all corners comes out exactly.
        const std::array<Floats, 2>& weight = IterationState::Perspective.Test(uState) ? perspective : sQuad.weight;
        // Indices come from the corners because setup may have swapped them or replaced them with
        // clipped vertices.
        const float fFirst = vertices[a.uVertex][uWord];
        return fFirst + weight[0] * (vertices[b.uVertex][uWord] - fFirst) +
               weight[1] * (vertices[c.uVertex][uWord] - fFirst);
    };

    for (const auto& [uState, uDestDword] : m_iterators) {
        // Input registers hold raw words, so the floats are copied bit for bit and not converted
        // to integers.
        for (uint32_t i = 0; i < ComponentCount(uState); ++i)
            m_sRegisters.inputs[uDestDword + i] = std::bit_cast<shader::Words>(Component(uState, i));
    }
    m_sRegisters.frontFacing = Floats{} + (sPrimitive.bFrontFacing ? 1.0f : -1.0f);
}

shader::LaneMask PixelStage::Shade(const Quad& sQuad, const Tile& tile)
{
    // Samples lie at pixel centres, with lanes running left to right and then down: a quad at (4,
    // 6) puts lane 3 at (5.5, 7.5).
    m_sRegisters.position = {static_cast<float>(sQuad.x) + Floats{0.5f, 1.5f, 0.5f, 1.5f},
                             static_cast<float>(sQuad.y) + Floats{0.5f, 0.5f, 1.5f, 1.5f}, sQuad.depth,
                             Floats{} + 1.0f};
    for (uint32_t uLane = 0; uLane < shader::kLanes; ++uLane) {
        // The output registers start with the tile's present colour, so the shader can read what
        // lies beneath it. Uncovered lanes get zeros and the tile is not read for them.
        const TileColour auColour =
            sQuad.Covers(uLane) ? tile.At(sQuad.X(uLane), sQuad.Y(uLane)).auColour : TileColour{};
        m_sRegisters.pixel[0][uLane] = auColour[0];
        m_sRegisters.pixel[1][uLane] = auColour[1];
    }
    // All lanes run, since derivatives need the neighbours, and coverage is applied to the answer
    // only.
    return m_shader->RunPixels(m_sRegisters, m_auShared, m_textureUnit) & sQuad.uCovered;
}

} // namespace sim
