// A context's generated programs and their variants. Only the thread that holds the context current touches them.
//
// An FFShader is the program of one key. It cannot run by itself: a variant is that program linked with the code that
// unpacks the vertex arrays, or with the code that blends into the render target, and uploaded.
#pragma once

#include "common/pdsc/pdsgen.h"
#include "common/services/hash_table.h"
#include "common/services/intrusive_list.h"
#include "common/services/rm_types.h"
#include "common/texlayout/pixel_formats.h"
#include "gles1/context/vertex_array.h"
#include "gles1/draw/draw_result.h"
#include "gles1/ffgen/blend_program.h"
#include "gles1/ffgen/code_block.h"
#include "gles1/ffgen/pixel_output.h"
#include "gles1/ffgen/tnl_program.h"

#include <vector>

struct FFShader;
struct USCFragmentVariant;

struct USCShaderVariant {
    CodeBlock psCodeBlock;
    uint64_t uCodeAddress = 0;                         // of the entry point
    const UCHMemBlock* psSecondaryCodeBlock = nullptr; // the owner's
    uint32_t uTempCount = 0;
    const CorvexHwProgram* psHw = nullptr; // psLinked, or the owner's program when there was nothing to link
    HwProgramPtr psLinked;
    std::unique_ptr<PDSSAInput> psConstantProgram; // made by the draw path
};

// The AttribFormat word of each vertex stream; the rest stay zero.
using VertexVariantKey = std::array<uint32_t, kNumAttribs>;

// A compiled vertex fetch program. The draw path makes them and defines their keys.
struct VertexPDSProgramCacheEntry {
    CodeBlock psCodeBlock;
    std::vector<uint32_t> auKey;
    std::unique_ptr<PSCOutput> psOutput;
};

struct USCVertexVariant : USCShaderVariant {
    VertexVariantKey auStreamWords{};
    uint32_t uOutputSize = 0; // in registers
    std::vector<VertexPDSProgramCacheEntry> asPDSPrograms;
};

// A cached coefficient-loading program. The PDSFragVariant table owns it.
struct PDSFragVariant {
    RMResource sResource;
    CodeBlock psCodeBlock; // the data segment, then the code
    uint32_t uDataSegmentDwords = 0;
    HashTableEntry* psEntry = nullptr;
    USCFragmentVariant* psOwner = nullptr; // null once it has outlived its variant
    ListLink<PDSFragVariant> sLink;
};

struct FragmentVariantKey {
    uint32_t uColourMask = 0;
    uint32_t uBlendFactors = 0;
    uint32_t uBlendEquation = 0;
    GLenum eLogicOp = 0;
    GLenum eShadeModel = 0;
    PixelFormatDataClass eDataClass{};
    PFORegisterFormat eRegisterFormat{};
    uint8_t uCoordReplaceUnits = 0;
    bool bHasAlpha = false;
    bool bLogicOp = false;
    bool bSampleCoverage = false;
    bool bAlphaToCoverage = false;
    bool bAlphaToOne = false;
    bool bPointSprite = false;
    bool bMultisampleRead = false; // the shader runs for each sample

    friend bool operator==(const FragmentVariantKey&, const FragmentVariantKey&) = default;
};

struct USCFragmentVariant : USCShaderVariant {
    RMResource sResource; // for the jobs that run its code
    FragmentVariantKey sKey;
    uint32_t uFragmentProgramWord = 0; // the second temporary count of the pixel program's kick
    uint32_t uTextureLoadCount = 0;
    std::unique_ptr<PFOProgram> psPFOProgram;
    PDSCoefficientInput sCoefficients;
    CodeBlock psPixelPDSProgram; // made by the draw path
    IntrusiveList<PDSFragVariant, &PDSFragVariant::sLink> sPDSVariants;
};

struct FFShaderInput {
    uint32_t uFirstComponent = 0;
    uint32_t uComponentCount = 0;
};

// The draw path makes a shader with new, enters it in a variant table, which then owns it, and links it into its list.
struct FFShader {
    uint32_t uShaderId = 0;
    std::vector<uint32_t> auConstants;
    CodeBlock psSecondaryCodeBlock;
    ListLink<FFShader> sLink;

    // A vertex shader's. The draw path fills the three tables.
    std::unique_ptr<FFTNLProgram> psVertexProgram;
    std::array<uint32_t, 3> auVertexOutputWord{};
    std::array<FFShaderInput, kNumAttribs> asInputRegs{};
    std::array<uint32_t, FFTNLOutput::kFog + 1> auOutputOffset{}; // by semantic id, in half registers
    std::vector<std::unique_ptr<USCVertexVariant>> apsVertexVariants;

    // A fragment shader's.
    std::unique_ptr<FFTBProgram> psBlendProgram;
    std::vector<std::unique_ptr<USCFragmentVariant>> apsFragmentVariants;
};

using FFShaderList = IntrusiveList<FFShader, &FFShader::sLink>;

// Each finds or builds the variant of the current shader for the current state, and makes it current.
DrawResult SetupUSCVertexShader(GLES1Context& gc, bool& bChanged);
DrawResult SetupUSCFragmentShader(GLES1Context& gc, bool& bChanged);

// Fills the current vertex shader's constants from the GL state; false when the host is out of memory.
bool SetupBuildFFTNLShaderConstants(GLES1Context& gc);

// Names the current fragment variant's coefficient-loading program in the current surface's pixel words.
DrawResult WritePDSCoefficientLoadingProgram(GLES1Context& gc);
