// The program that runs in front of a transform-and-lighting program. It widens the fetched attributes to floats in
// place and fills in the components that the arrays do not supply.
#pragma once

#include "gles1/ffgen/compiled_program.h"

enum class VUPKind : uint8_t { Unpack, Pad, Copy };

enum class VUPFormat : uint8_t { S8, U8, S16, U16, F16, F32, Fixed, S32, U32, S1010102, U1010102, F111110 };

enum class VUPPadding : uint32_t { Zero, One, IntegerOne };

// Components are numbered input register * 4 + channel. An unpack's source channel is an element of the packed
// register.
struct VUPOperation {
    VUPKind eKind;
    uint32_t uDestComponent;
    uint32_t uSourceComponent = 0;
    VUPFormat eFormat{};
    bool bNormalise = false;
    bool bToInteger = false;
    bool bExtraFlag = false;
    VUPPadding ePadding{};
};

struct VUPDescription {
    CorvexContext* hCorvex;
    std::span<const VUPOperation> asOperations;
    bool bCompleteProgram = true; // a bare run of instructions cannot be linked, and is refused
    bool bWriteToTemps = false;

    // Options that only the back end interprets.
    bool bOptionA = false;
    const std::array<uint32_t, 4>* pauOptionBWords = nullptr;
};

// Tests false on failure, which is logged.
CompiledProgram CreateVertexUnpackPaddingCode(const VUPDescription& description, const ShaderGenOptions& options);
