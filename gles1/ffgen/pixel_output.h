// The pixel-output program, the tail of every fragment shader: coverage, blending or the logic op, the colour mask
// and the pack into the render target.
#pragma once

#include "gles1/context/fragment_state.h"
#include "gles1/ffgen/compiled_program.h"
#include "gles1/ffgen/pixel_pack.h"
#include "gles1/ffgen/tnl_program.h"

#include <vector>

// How the colour channels, or alpha, are blended.
struct PFOBlend {
    CorvexBlendEquation eEquation = CorvexBlendEquation::Add;
    BlendFactor eSource = BlendFactor::One;
    BlendFactor eDest = BlendFactor::Zero;

    void ReplaceFactor(BlendFactor eOld, BlendFactor eNew);
    void AssumeOpaqueDest();

    friend bool operator==(const PFOBlend&, const PFOBlend&) = default;
};

enum class PFOClampType : uint8_t { None = 0, Unit = 1, Signed = 2, Positive = 4 };

struct PFOTarget {
    PFORegisterFormat eRegisterFormat = PFORegisterFormat::F16;
    PixelFormat ePixelFormat{};
    PFOBlend sColour;
    PFOBlend sAlpha;
    uint16_t uColourMask = CorvexMask::kXYZW;
    PFOClampType uClampType = PFOClampType::None;
    bool bClampBeforePack = false;
    OperandWidth eWidth = OperandWidth::Normal;
    uint32_t uColourRegister = 0;
    uint32_t uOutputRegister = 0; // counted from the key's output base
};

enum class PFOMode : uint8_t { None = 0, Blend = 1, LogicOp = 2 };

struct PFOKey {
    std::array<PFOTarget, 8> asTargets;
    uint32_t uTargetCount = 1;
    PFOMode eMode = PFOMode::Blend;
    uint32_t uLogicOp = 0; // counted from GL_CLEAR
    bool bAlphaToCoverage = false;
    bool bAlphaToOne = false;
    bool bSampleCoverage = false;
    bool bBackgroundClear = false;
    CorvexExecutionMode eBlendExitMode = CorvexExecutionMode::PerPixel; // of the texture-blend program in front
    uint32_t uBlendConstantCount = 0;
    CorvexExecutionMode eSampleMode = CorvexExecutionMode::PerPixel;
    uint32_t uSampleCount = 1;
    uint32_t uBaseTemp = 4;
    uint32_t uOutputBase = 0;
    const CorvexRenderTargetSetup* hRenderTargetSetup = nullptr;
    CorvexContext* hCorvex = nullptr;
};

// The program's constants 0 to 2.
enum class PFOConstantKind : uint32_t { BlendColour = 0, BlendData = 1, SampleMask = 2 };

struct PFOConstantGroup {
    PFOConstantKind eKind;
    std::vector<ConstantMapping> asPlacements; // destinations count from the program's first constant word
};

struct PFOProgram {
    CompiledProgram sCompiled; // released once it has been linked
    std::vector<PFOConstantGroup> asGroups;
};

// Null on failure. uBlendFlags are those of the compiled texture-blend program.
std::unique_ptr<PFOProgram> PFOGenerateProgram(const PFOKey& key, Flags<CorvexHwFlag> uBlendFlags,
                                               const ShaderGenOptions& options);
