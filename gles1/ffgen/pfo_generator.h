// The working state of the pixel-output generator, and the code that it writes for one render target.
#pragma once

#include "gles1/ffgen/operand.h"
#include "gles1/ffgen/pixel_output.h"

// The pixel-output program has built-in constants of its own.
namespace PFOBuiltin {
inline constexpr std::array kValues{0.0f,  1.0f, 0.5f, 0.25f, 0.04045f, 16.0f,
                                    12.0f, 3.0f, 0.3f, 0.59f, 0.11f,    std::bit_cast<float>(0xDEADBEEF)};
inline constexpr Operand kZero = kFirstBuiltin.x();
inline constexpr Operand kOne = kFirstBuiltin.y();
} // namespace PFOBuiltin

// Counted from the key's base temporary.
enum class PFOTemp : uint32_t {
    Framebuffer = 0,
    SourceFactor = 1,
    DestFactor = 2,
    Scratch = 3,
    Result = 4,
    OpaqueColour = 5,
    Coverage = 7,
};

struct PFOGenState {
    const PFOKey& key;
    const ShaderGenOptions& options;
    Flags<CorvexHwFlag> uBlendFlags;
    std::vector<std::unique_ptr<CorvexInstruction>> apsInstructions;
    bool bFailed = false;       // an instruction is missing
    uint32_t uOutputOffset = 0; // the words that the earlier targets take

    Operand Register(PFOTemp eTemp) const { return Temp(key.uBaseTemp + ToUnderlying(eTemp)); }
    void Emit(CorvexOpcode eOpcode, const Operand& dest = kUnused, Sources sources = {});
};

void PFOAppendInstruction(PFOGenState& state, const CorvexInstruction& instruction);

inline Operand IncomingColour(const PFOTarget& target)
{
    return {CorvexRegisterType::ColourIn, target.uColourRegister};
}

// The channels of a target's value in the tile, and the swizzle that routes a colour into them.
struct PFOLayout {
    uint16_t uChannels;
    CorvexSwizzle eSwizzle;
};

PFOLayout PFOOutputLayout(const PFOGenState& state, const PFOTarget& target);
uint32_t PFOOutputWords(const PFOTarget& target);
Operand PFOOutputRegister(const PFOGenState& state, const PFOTarget& target);

// The result flags that clamp as the target asks before it is packed; 0 for none.
uint16_t PFOClampBeforePack(const PFOTarget& target);

// Reads the target's pixel into the Framebuffer temporary as red, green, blue and alpha.
void PFOUnpackFB(PFOGenState& state, const PFOTarget& target);
// Stores the Result temporary. The masked channels come from the Framebuffer temporary.
void PFOColourMask(PFOGenState& state, const PFOTarget& target);

void PFOBlendTarget(PFOGenState& state, uint32_t uTarget);
void PFOLogicOpTarget(PFOGenState& state, uint32_t uTarget);
