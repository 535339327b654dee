// The texture-blend program of one FFBKey: sampling, the texture environments, fog and the alpha test.
#pragma once

#include "gles1/ffgen/blend_key.h"
#include "gles1/ffgen/compiled_program.h"
#include "gles1/ffgen/tnl_program.h"

#include <vector>

// The environment colour of texture unit u (not of slot u) is EnvColour0 + u.
enum class FFTBConstantKey : uint32_t {
    EnvColour0 = 1,
    FogColour = 12,
    AlphaTest = 13, // the reference value, then the CorvexCompareCode
};

struct FFTBConstant {
    FFTBConstantKey eKey;
    std::vector<ConstantMapping> asPlacements;
};

// Texture coordinate n is TexCoord0 + n.
enum class FFTBInputCode : uint32_t {
    Depth = 0,
    Colour = 1,
    BackColour = 2,
    TexCoord0 = 3,
    TexCoord7 = 10,
    Fog = 11,
    PointCoord = 12,
    SecondColour = 13,
    SecondBackColour = 14,
    Auxiliary = 15,
    PerPoint = 16,
    PerPrimitive = 17,
};

struct FFTBInput {
    FFTBInputCode eCode;
    uint32_t uFirstComponent;
    uint32_t uComponentCount;
    uint32_t uRegister;
};

struct FFTBProgram {
    std::vector<FFTBConstant> asConstants;
    std::vector<StaticConstant> asLiterals;
    std::vector<FFTBInput> asInputs;
    uint32_t uTextureLoadCount = 0;
    CompiledProgram sCompiled;
};

// Null on failure.
std::unique_ptr<FFTBProgram> SetupTextureBlend(CorvexContext* hCorvex, const FFBKey& key,
                                               const ShaderGenOptions& options);
