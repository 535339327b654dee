// The transform-and-lighting program of one FFTNLKey, with the tables that say how to feed it and what it writes.
#pragma once

#include "gles1/ffgen/compiled_program.h"
#include "gles1/ffgen/tnl_key.h"

#include <vector>

// The coordinate of texture unit u is TexCoord0 + u.
enum class FFTNLInputKind : uint32_t {
    Position = 0,
    Normal = 1,
    Colour = 2,
    TexCoord0 = 6,
    MatrixIndices = 15,
    Weights = 47,
    PointSize = 80,
};

struct FFTNLInput {
    FFTNLInputKind eKind;
    uint32_t uFirstComponent; // input slot * 4
    uint32_t uComponentCount;
};

// Semantic ids of the outputs. They count components: unit u is TexCoord0 + 4u, plane p is ClipDistance0 + p.
namespace FFTNLOutput {
inline constexpr uint32_t kPosition = 0;
inline constexpr uint32_t kFrontColour = 4;
inline constexpr uint32_t kBackColour = 8;
inline constexpr uint32_t kTexCoord0 = 20;
inline constexpr uint32_t kFog = 52;
inline constexpr uint32_t kPointSize = 53;
inline constexpr uint32_t kClipDistance0 = 60;
inline constexpr uint32_t kMaxClipDistances = 8;

constexpr uint32_t TexCoord(uint32_t uUnit)
{
    return kTexCoord0 + kCorvexChannels * uUnit;
}
} // namespace FFTNLOutput

struct FFTNLProgramIO {
    uint32_t uSemantic;
    uint32_t uSize; // in components
    uint32_t uHwRegister;
    Flags<CorvexVarying> uFlags;
};

// A block of GL state that a program reads as constants. Light i is Light0 + i, plane p is ClipPlane0 + p.
enum class FFTNLConstantKind : uint32_t {
    ModelViewProjection = 1,
    ModelView = 2,
    NormalMatrix = 3,
    Projection = 4,
    HighestPaletteIndex = 5,
    PaletteMatrices = 6,
    PaletteNormalMatrices = 7,
    TextureMatrices = 8,
    Fog = 9,
    PointParameters = 10,
    PointSize = 11,
    Light0 = 12,
    FrontLightProducts = 20,
    BackLightProducts = 21,
    FrontMaterial = 22,
    BackMaterial = 23,
    LightModelAmbient = 24,
    FrontSceneColour = 25,
    BackSceneColour = 26,
    ClipPlane0 = 27,
    None = 47,
};

// Word uSource of a block of state goes to word uDest of the shader's constants.
struct ConstantMapping {
    uint32_t uSource;
    uint32_t uDest;
};

struct StaticConstant {
    uint32_t uValue;
    uint32_t uDest;
};

struct FFTNLBinding {
    FFTNLConstantKind eKind = FFTNLConstantKind::None;
    std::vector<ConstantMapping> asMappings;
};

struct FFTNLProgram {
    uint32_t uConstantBase = 0;
    uint32_t uConstantWords = 0;
    std::vector<StaticConstant> asStaticConstants;
    std::vector<FFTNLBinding> asBindings;
    std::vector<FFTNLInput> asInputs;
    std::vector<FFTNLProgramIO> asOutputs;
    uint32_t uFlatComponents = 0;
    uint32_t uSmoothComponents = 0;
    uint32_t uPointComponents = 0;
    CompiledProgram sCompiled;
};

// Null on failure.
std::unique_ptr<FFTNLProgram> ConstructFFTNLProgram(const FFTNLKey& key, CorvexContext* hCorvex,
                                                    const ShaderGenOptions& options);
