// The pixel shaders of the special objects, and the context's cache of them.
#pragma once

#include "gles1/draw/draw_result.h"
#include "gles1/ffgen/code_block.h"
#include "gles1/ffgen/compiled_program.h"
#include "gles1/ffgen/pixel_pack.h"
#include "platform/surface_layout.h"

enum class SpecialObjectKind : uint32_t {
    Clear = 0,
    TexturedBackground = 1,
    MixedBackground = 4, // zeroed outputs, then constant outputs, then textured ones
};

inline constexpr uint32_t kMaxSpecialObjectTargets = 16;
inline constexpr uint32_t kNoExtraOutput = 0xFFFFFFFF;

template <typename T>
using PerTarget = std::array<T, kMaxSpecialObjectTargets>;

// It is also the cache's key, hashed and compared as words, so its padding is spelled out. A "mask" of targets has a
// bit for each.
struct SpecialObjectDesc {
    SpecialObjectKind eKind{};
    PerTarget<uint32_t> auChannelMask{};
    uint32_t uTargetMask = 0;
    uint32_t uConstantOutputMask = 0;
    PerTarget<uint8_t> auOutputWriteMask{};
    PerTarget<uint8_t> auConstantComponents{};
    uint32_t uTexturedMask = 0;
    uint32_t uExtraOutputRegister = 0;
    PerTarget<PixelFormat> aePixelFormat{};
    PerTarget<PFORegisterFormat> aeRegisterFormat{};
    uint32_t uComputedCoordinateMask = 0;
    uint32_t uMultisampleMask = 0;
    uint32_t uCoordinateConversionMask = 0;
    uint32_t uSampleCount = 0;
    PerTarget<SurfaceOrientation> aeOrientation{};
    PerTarget<bool> abFlip{};
    uint32_t uPadding0 = 0;
    CorvexContext* hCorvex = nullptr;
    const CorvexRenderTargetSetup* hRenderTargetSetup = nullptr;
    uint32_t uInitialisedOutputCount = 0;
    uint32_t uFirstInitialisedOutput = 0;
    bool bPerTargetClearColours = false;
    std::array<uint8_t, 3> auPadding1{};
    uint32_t uMatrixSelector = 0;
    uint32_t uFirstOutputRegister = 0;
    bool bBackgroundClear = false;
    bool bRetryCompile = false;
    bool bPerSampleRate = false;
    uint8_t uPadding2 = 0;
};
static_assert(sizeof(SpecialObjectDesc) == 96 * sizeof(uint32_t));
static_assert(std::has_unique_object_representations_v<SpecialObjectDesc>);

// The numbers of the constants that the shaders read.
namespace SpecialConstant {
inline constexpr uint32_t kExtentX = 0;
inline constexpr uint32_t kExtentY = 1;
inline constexpr uint32_t kTextureState = 2; // the address of the first block, in 16-byte units
inline constexpr uint32_t kFirstLayer = 6;
inline constexpr uint32_t kClearColour = 22;
} // namespace SpecialConstant

// A texture-state block has the image words first and the sampler words behind them. In 16-byte units:
inline constexpr uint32_t kTextureStateBlockUnits = 4;
inline constexpr uint32_t kSamplerWordsUnit = 2;

// Both test false on failure, which is logged. The vertex shader passes a position through.
CompiledProgram CreateSpecialObjectPixelShader(const SpecialObjectDesc& desc, const ShaderGenOptions& options);
CompiledProgram CreateSpecialObjectVertexShader(CorvexContext* hCorvex, ShaderGenOptions options);

struct SpecialObjectVariant {
    CompiledProgram sCompiled;
    CodeBlock psCodeBlock;
    CodeBlock psSecondaryCodeBlock;
    CodeBlock psPDSProgram; // starts the shader
};

// Finds the variant in the context's cache or builds it. Failures are logged under the caller's name.
DrawResult GetSpecialObjectVariant(GLES1Context& gc, const char* pszCaller, const SpecialObjectDesc& desc,
                                   const SpecialObjectVariant*& psVariant);
