// The PDS program compiler: turns an instruction list into code words and a description of their data segment.
// A compile keeps its working state to itself, so a context needs no set-up beyond its callbacks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "common/pdsc/psc_instruction.h"

struct PSCContext {
    void* (*pfnAlloc)(size_t uBytes) = std::malloc;
    void (*pfnFree)(void* pvBlock) = std::free;
    void* pvMessageData = nullptr;
    void (*pfnMessage)(void* pvMessageData, const char* pszMessage) = nullptr; // null discards the messages
};

enum class PSCProgramType : uint32_t {
    Transfer = 2,
    Pixel = 3,
    Coefficient = 4,
    SecondaryAttribute = 5,
    Vertex = 6,
    Geometry = 7,
    Domain = 8,
    Hull = 9,
    Compute = 10,
    StreamOut = 11,
    Terminate = 12,
    RepeatUpdate = 13,
};

inline constexpr uint32_t kPSCMaxVertexStreams = 32;
inline constexpr uint32_t kPSCMaxStreamOutStreams = 4;

struct PSCStreamOutBuffer {
    uint32_t uPrimitiveBytes = 0;
    uint32_t uStride = 0;
    uint32_t uOffsetPTemp = 0;
};

struct PSCProgramHeader {
    PSCProgramType eProgramType{};
    bool bRaw = false;            // allows RawDOUTD and forbids DMA
    bool bTempsFromConst = false; // Exec may take its temp count from the caller

    std::span<const uint32_t> auIterationState{};

    struct {
        uint32_t uBaseValue = 0; // when not 0, the program starts by adding it to the instance index
        bool bThirdID = false;
        uint32_t uAttributeLimit = 0; // in dwords; 0 for none
    } sVertex{};

    struct {
        uint32_t uPatchVertices = 0;
        uint32_t uPatchVertexSize = 0;
    } sHull{};

    struct {
        uint32_t uVerticesPerPrimitive = 0;
        std::array<PSCStreamOutBuffer, kPSCMaxStreamOutStreams> asBuffer{};
    } sStreamOut{};
};

enum class PSCConstLoadKind : uint32_t {
    Literal32 = 0,
    Literal64 = 1,
    CallerValue = 2,
    CallerAddress = 3,
    VertexBufferAddress = 4,
    StreamValue = 5,
    StreamRobustness = 6, // the stream's address, its size and a zero dword
    None = ~0u,
};

// One constant that the data segment must hold.
struct PSCConstLoad {
    uint16_t uOffset = 0; // in bytes; a vertex program's const 4 is at offset 0
    PSCConstLoadKind eKind = PSCConstLoadKind::None;
    uint32_t uId = 0;    // the caller's id, or the stream
    int32_t iShift = 0;  // to the right, or to the left when negative
    uint64_t uValue = 0; // the literal, or the bits that are ORed into the caller's value
    uint64_t uAdd = 0;

    constexpr uint32_t Resolve32(uint32_t uCallerValue) const { return static_cast<uint32_t>(Resolve64(uCallerValue)); }
    constexpr uint64_t Resolve64(uint64_t uCallerValue) const
    {
        return ((iShift >= 0 ? uCallerValue >> iShift : uCallerValue << -iShift) | uValue) + uAdd;
    }
};

// Gives a block back to the allocator of the context that it came from.
struct PSCBlockDeleter {
    void (*pfnFree)(void* pvBlock);
    void operator()(void* pvBlock) const { pfnFree(pvBlock); }
};

template <typename T>
using PSCBlock = std::unique_ptr<T[], PSCBlockDeleter>;

// A compiled program. Its image in memory is the data segment followed by the code. It owns its arrays and may outlive
// the context.
struct PSCOutput {
    PSCBlock<uint32_t> puCode;
    uint32_t uCodeWords = 0;
    uint32_t uDataSegmentDwords = 0;
    uint32_t uTempsUsed = 0;
    uint32_t uComputeWord0 = 0;
    uint32_t uComputeWord1 = 0;
    uint32_t uConstLoadCount = 0;
    PSCBlock<PSCConstLoad> psConstLoads;

    std::span<const uint32_t> Code() const { return {puCode.get(), uCodeWords}; }
    std::span<const PSCConstLoad> ConstLoads() const { return {psConstLoads.get(), uConstLoadCount}; }
    uint32_t ImageDwords() const { return uDataSegmentDwords + uCodeWords; }
};

enum class PSCResult : uint32_t {
    Ok = 0,
    OutOfMemory = 1,
    Unsupported = 2, // or over a limit
    Misuse = 3,      // of the instruction set
};

// A failure sends one message to the context's callback and leaves the output empty.
PSCResult PSCCompileToHw(const PSCContext& sContext, const PSCProgramHeader& sHeader,
                         std::span<const PSCInstruction> asInstruction, PSCOutput& sOutput);
