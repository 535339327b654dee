// Runs the constant, coefficient and pixel programs of one draw, or of the background object, a quad at a time.
#pragma once

#include "sim/gpu/programs.h"
#include "sim/gpu/scene.h"
#include "sim/gpu/texture_unit.h"
#include "sim/gpu/tile.h"

#include <optional>

namespace sim {

// Two by two pixels of a primitive. Lanes that it does not cover are interpolated too, for the texture derivatives.
struct Quad {
    uint32_t x = 0; // of lane 0; both are even
    uint32_t y = 0;
    shader::LaneMask uCovered = 0;
    std::array<shader::Floats, 2> weight{}; // of the second and third corner, linear in the window
    shader::Floats depth{};
    std::array<shader::Floats, 2> pointCoord{};

    uint32_t X(uint32_t uLane) const { return x + uLane % 2; }
    uint32_t Y(uint32_t uLane) const { return y + uLane / 2; }
    bool Covers(uint32_t uLane) const { return uCovered >> uLane & 1; }
};

class PixelStage final : PDSListener {
public:
    explicit PixelStage(const GeometryState& sState);
    explicit PixelStage(const hw::BackgroundObject& sBackground);

    void Interpolate(const Quad& sQuad, const Primitive& sPrimitive, std::span<const VertexOutputs> vertices);

    // Answers the covered lanes that the shader keeps; their colours are then ready.
    shader::LaneMask Shade(const Quad& sQuad, const Tile& tile);
    TileColour ColourOf(uint32_t uLane) const { return {m_sRegisters.pixel[0][uLane], m_sRegisters.pixel[1][uLane]}; }

private:
    struct Iterator {
        uint32_t uState;
        uint32_t uDestDword;
    };

    void Load(uint64_t uPixelProgram, uint64_t uConstantCode, uint64_t uConstantData, uint64_t uSizes);
    void Iterate(uint32_t uIterationState, uint32_t uDestDword) override;
    void Execute(const PDSTask& sTask) override;

    std::vector<uint32_t> m_auShared;
    std::vector<Iterator> m_iterators;
    std::optional<shader::Program> m_shader;
    shader::Registers m_sRegisters;
    TextureUnit m_textureUnit;
};

} // namespace sim
