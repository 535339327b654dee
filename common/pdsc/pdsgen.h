// Builds the standard kinds of PDS program and writes their data segments.
//
// A builder leaves its program in the input's psOutput, which owns it; after a failure, which is logged, that is null.
// A writer takes the addresses from the input as it is then, so one program serves many data segments.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "common/pdsc/psc.h"

// Compiles a generator's list; null after a failure, which is logged under the generator's name.
std::unique_ptr<PSCOutput> PDSGENCompile(const PSCContext& sContext, const PSCProgramHeader& sHeader,
                                         const PSCInstructionList& sList, const char* pszGenerator);

// The instruction that starts the shader whose address the caller supplies under uCodeAddressId.
PSCInstruction PDSGENCreateExecInstruction(uint32_t uCodeAddressId, uint32_t uTemps,
                                           PSCSampleRate eSampleRate = PSCSampleRate::Instance,
                                           uint32_t uSecondTemps = 0);

// A program that only starts a shader.
struct PDSKickUSCInput {
    PSCProgramType eProgramType = PSCProgramType::Pixel;
    uint64_t uUSCCodeAddress = 0;
    uint32_t uUSCTemps = 0;
    PSCSampleRate eSampleRate = PSCSampleRate::Instance;
    uint32_t uSecondTemps = 0;
    std::unique_ptr<PSCOutput> psOutput{};
};

bool PDSGENKickUSCCode(const PSCContext& sContext, PDSKickUSCInput& sInput);

// Writes the whole image, code included, and returns its end.
uint32_t* PDSGENKickUSCCodeDataSegment(const PDSKickUSCInput& sInput, uint32_t* puData);

inline constexpr uint32_t kPDSMaxImmediateWrites = 2;
inline constexpr uint32_t kPDSMaxBufferDMAs = 64;

struct PDSImmediateWrite {
    uint32_t uDestDword = 0;
    uint32_t uFlags = 0; // one of PSCFlag::kMovTo*; 0 stands for kMovToInputs
    uint64_t uValue = 0;
};

struct PDSBufferDMA {
    uint32_t uDwords = 0;
    uint32_t uDestDword = 0;
    uint64_t uSourceAddress = 0;
};

// A secondary-attribute program: it uploads constants into the shared registers and may then start a shader.
struct PDSSAInput {
    uint32_t uBufferDMACount = 0;
    uint32_t uImmediateWriteCount = 0;
    bool bStartUSC = false;
    uint64_t uUSCCodeAddress = 0;
    uint32_t uUSCTemps = 0;
    bool bEarlyExit = false;
    std::unique_ptr<PSCOutput> psOutput{};
    std::array<PDSImmediateWrite, kPDSMaxImmediateWrites> asImmediateWrite{};
    std::array<PDSBufferDMA, kPDSMaxBufferDMAs> asBufferDMA{};

    // One too many is only counted, which makes the build fail.
    void AddBufferDMA(const PDSBufferDMA& sDMA)
    {
        if (uBufferDMACount < kPDSMaxBufferDMAs)
            asBufferDMA[uBufferDMACount] = sDMA;
        ++uBufferDMACount;
    }
};

bool PDSGENShaderSACode(const PSCContext& sContext, PDSSAInput& sInput);

// Returns the end of the data segment; the caller places the code. The first form serves a program that was built
// earlier from an input of the same shape.
uint32_t* PDSGENShaderSADataSegment(const PSCOutput& sProgram, const PDSSAInput& sInput, uint32_t* puData);
uint32_t* PDSGENShaderSADataSegment(const PDSSAInput& sInput, uint32_t* puData);

inline constexpr uint32_t kPDSMaxVertexElements = 32;

struct PDSVertexStream {
    bool bNoStride = false; // every vertex reads the same value
    bool bPerInstance = false;
    bool bRobust = false;
    bool bCoherent = false;
    uint32_t uDivisor = 0; // all ones stands for 0
    uint64_t uBaseAddress = 0;
    uint32_t uSize = 0;
    uint32_t uStride = 0;
};

struct PDSVertexElement {
    uint32_t uStream = 0;
    uint32_t uOffset = 0;
    uint32_t uSize = 0; // in bytes
    uint16_t uDestDword = 0;
    uint16_t uComponentSize = 0;
};

struct PDSIDRequest {
    bool bWanted = false;
    uint32_t uDestDword = 0;
};

// A program that fetches one vertex and starts the vertex shader.
struct PDSVertexInput {
    std::array<PDSVertexStream, kPSCMaxVertexStreams> asStream{};
    uint32_t uElementCount = 0;
    std::array<PDSVertexElement, kPDSMaxVertexElements> asElement{};
    uint32_t uUSCTemps = 0;
    uint32_t uUSCCodeAddress = 0;
    PDSIDRequest sVertexIndex{};
    PDSIDRequest sInstanceIndex{};
    uint32_t uBaseValue = 0;
    PDSIDRequest sThirdID{};
    uint32_t uAttributeLimit = 0;
    std::unique_ptr<PSCOutput> psOutput{};
};

bool PDSGENVertexShader(const PSCContext& sContext, PDSVertexInput& sInput);

// As for secondary-attribute programs; the second form answers null for an input without a program.
uint32_t* PDSGENVertexShaderDataSegment(const PSCOutput& sProgram, const PDSVertexInput& sInput, uint32_t* puData);
uint32_t* PDSGENVertexShaderDataSegment(const PDSVertexInput& sInput, uint32_t* puData);

inline constexpr uint32_t kPDSMaxCoefficients = 32;

// A program that loads the interpolation coefficients of a fragment shader's inputs.
struct PDSCoefficientInput {
    uint32_t uCount = 0;
    std::array<uint32_t, kPDSMaxCoefficients> auIterationState{};
    std::array<uint32_t, kPDSMaxCoefficients> auDestination{}; // in units of 4 dwords
};

std::unique_ptr<PSCOutput> PDSGENCoefficientLoadingCode(const PSCContext& sContext, const PDSCoefficientInput& sInput);

void WriteCoefficientLoadingDataSegment(std::span<const PSCConstLoad> asConstLoad, uint32_t* puData);
