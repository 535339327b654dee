// The working state of the transform-and-lighting generator, and the stages that write the program.
#pragma once

#include "gles1/ffgen/instruction_list.h"
#include "gles1/ffgen/tnl_constant_layout.h"

#include <optional>

// Temporaries that one stage leaves for the later ones, all in eye space.
inline constexpr Operand kEyeNormal = Temp(1);
inline constexpr Operand kEyePosition = Temp(2);
inline constexpr Operand kEyeDistanceSquared = Temp(3).x();
inline constexpr Operand kInverseEyeDistance = Temp(4).x();
inline constexpr Operand kViewVector = Temp(5); // of unit length, from the vertex to the eye

// The palette code's own. It is done with the last before NewTemp hands that number out.
inline constexpr Operand kPaletteIndex = Temp(6).x();
inline constexpr Operand kPalettePosition = Temp(7);
inline constexpr uint32_t kFirstFreeTemp = 8;
inline constexpr Operand kPaletteNormal = Temp(kFirstFreeTemp);

struct FFTNLGenState {
    const FFTNLKey& key;
    CorvexInstructionList list;
    FFTNLProgram& program; // receives the inputs and outputs as they are first used
    uint32_t uNextTemp = kFirstFreeTemp;

    // Each kind of constant that is used gets a binding, numbered in order of first use.
    std::array<std::optional<uint32_t>, kConstantKindCount> auBindingOfKind{};
    uint32_t uBindingCount = 0;

    bool Has(Flags<FFTNLFlag> uFlags) const { return key.uFlags.All(uFlags); }
    Operand NewTemp() { return Temp(uNextTemp++); }
    Operand StateConstant(FFTNLConstantKind eKind, uint32_t uItem = 0);
};

// Both return the register, and register it unless that was done before.
Operand FFTNLAddInput(FFTNLGenState& state, FFTNLInputKind eKind, uint32_t uComponentCount);
Operand FFTNLAddProgramIO(FFTNLGenState& state, uint32_t uSemantic, uint32_t uSize, Flags<CorvexVarying> uFlags);

inline constexpr Flags<CorvexVarying> kSmoothVarying = CorvexVarying::Iterated | CorvexVarying::Smooth;

void FFTNLGenTransformCode(FFTNLGenState& state);
void FFTNLGenViewVectorCode(FFTNLGenState& state);
void FFTNLGenLighting(FFTNLGenState& state);
void FFTNLGenUnlitColourCode(FFTNLGenState& state);
void FFTNLGenTexCoordCode(FFTNLGenState& state);
void FFTNLGenPointSizeCode(FFTNLGenState& state);
void FFTNLGenClipDistanceCode(FFTNLGenState& state);
void FFTNLGenFogCode(FFTNLGenState& state);
