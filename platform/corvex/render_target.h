// What the shader-compiler back end knows of render targets: their set-up, and the program that ends each tile.
#pragma once

#include "platform/corvex/instruction.h"
#include "platform/pixel_format.h"

#include <cstddef>
#include <cstdint>

struct CorvexMRTDesc {
    uint32_t uTarget;
    uint32_t uChannelCount;
    PackMode ePackMode;
    uint32_t uFlags;
    uint32_t uDataType;
    uint32_t auReserved[3];
};
static_assert(sizeof(CorvexMRTDesc) == 32);

enum class CorvexOutputKind : uint32_t { None = 0, Register = 1 };

// Where one output of the pixel programs lives. A set-up is an array of these, one for each output.
struct CorvexRenderTargetSetup {
    uint32_t uReserved0;
    uint32_t uSampleCount;
    uint32_t auReserved1[6];
    CorvexOutputKind eKind;
    uint32_t uComponentCount;
    uint32_t uRegister;
    uint32_t uFirstComponent;
};
static_assert(sizeof(CorvexRenderTargetSetup) == 48 && offsetof(CorvexRenderTargetSetup, eKind) == 32);

struct EndOfTileInput {
    uint32_t auReserved0[2];
    uint32_t uPBEAddressLow;
    uint32_t uPBEWord1;
    uint32_t uPBEAccumMode;
    uint32_t auReserved1[155];
};
static_assert(sizeof(EndOfTileInput) == 640 && offsetof(EndOfTileInput, uPBEAccumMode) == 16);

struct EndOfTileProgram {
    uint32_t uCodeSize;
    uint8_t* pCode;
    uint32_t uTempCount;
};

extern "C" {

void ZOLCorvexCreateMRTDesc(uint32_t uTarget, uint32_t uChannelCount, PackMode ePackMode, uint32_t uFlags,
                            uint32_t uDataType, CorvexMRTDesc* psDesc);

// The back end's own number for the way it packs a texel of the format; -1 when it has none.
int32_t ZOLCorvexPixToPackFormat(PixelFormat eFormat, uint32_t uVariant);

// Null when there is no memory.
CorvexRenderTargetSetup* ZOLCorvexCreateRenderTargetSetup(CorvexContext* hContext, const CorvexMRTDesc* psDescs,
                                                          uint32_t uDescCount, uint32_t uFirstRegister,
                                                          uint32_t uRegisterCount, uint32_t uSampleCount,
                                                          uint32_t uFlags);
void ZOLCorvexDestroyRenderTargetSetup(CorvexContext* hContext, CorvexRenderTargetSetup* hSetup);

// 0 on success.
uint32_t ZOLCorvexGenerateEndOfTileProgram(CorvexContext* hContext, const CorvexRenderTargetSetup* hSetup,
                                           uint32_t uFlags, const EndOfTileInput* psInput, EndOfTileProgram* psProgram);
void ZOLCorvexCleanupEndOfTileProgram(CorvexContext* hContext, EndOfTileProgram* psProgram);
}
