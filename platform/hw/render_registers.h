// The two register blocks that go with every kick, and the depth/stencil load-store (ZLS) words among them.
#pragma once

#include "platform/flags.h"
#include "platform/hw/bit_field.h"
#include "platform/hw/control_stream.h"
#include "platform/hw/pixel_state.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace hw {

enum class DepthFormat : uint32_t { Float32 = 0, Unorm24 = 1, Unorm16 = 2 };

namespace ZLSControl {
inline constexpr uint32_t kLoadStencil = 0x100;
inline constexpr uint32_t kLoadDepth = 0x200;
inline constexpr uint32_t kStoreStencil = 0x1000;
inline constexpr uint32_t kStoreDepth = 0x2000;
inline constexpr uint32_t kLoads = kLoadDepth | kLoadStencil;
inline constexpr uint32_t kStores = kStoreDepth | kStoreStencil;
inline constexpr BitField<uint32_t, 17, 2> Format; // a DepthFormat
} // namespace ZLSControl

namespace ZLSSize {
inline constexpr BitField<uint64_t, 3> StencilPackedWithDepth;
inline constexpr BitField<uint64_t, 24, 5> WidthLog2;
inline constexpr BitField<uint64_t, 29, 5> HeightLog2;
} // namespace ZLSSize

namespace ZLSExtent {
inline constexpr BitField<uint64_t, 0, 32> HeightMinus1;
inline constexpr BitField<uint64_t, 32, 32> WidthMinus1;
} // namespace ZLSExtent

namespace ZLSStride {
inline constexpr BitField<uint64_t, 32, 32> PixelsMinus1;
} // namespace ZLSStride

namespace StencilClear {
inline constexpr BitField<uint32_t, 0, 8> Value;
inline constexpr BitField<uint32_t, 9> RunBackgroundObject; // else a tile starts as the fast clear colour
} // namespace StencilClear

// A colour as it lies in the output registers.
using FastClearColour = std::array<uint32_t, 8>;

struct TARegisterBlock {
    // Only the hardware knows what this value of uIndexControl means.
    static constexpr uint32_t kIndexControl = 3;

    uint32_t uFrameNum;
    uint8_t auPad04[0x14];
    uint64_t uRootStream; // RootStream
    IndexFormat eU8IndexFormat;
    IndexFormat eU16IndexFormat;
    uint8_t auPad28[0x10];
    uint64_t uBorderColourTableInDwords;
    uint64_t auContextSwitchState[2];
    uint8_t auPad50[0x18];
    IndexFormat eU32IndexFormat;
    uint32_t uIndexControl;
    uint8_t auPad70[0x30];
};
static_assert(sizeof(TARegisterBlock) == 160);
static_assert(offsetof(TARegisterBlock, uRootStream) == 0x18);
static_assert(offsetof(TARegisterBlock, eU8IndexFormat) == 0x20);
static_assert(offsetof(TARegisterBlock, uBorderColourTableInDwords) == 0x38);
static_assert(offsetof(TARegisterBlock, eU32IndexFormat) == 0x68);

struct PixelRegisterBlock {
    // Only the hardware knows what this value of uTileControl means.
    static constexpr uint32_t kTileControl = 16;

    uint32_t uFrameNum;
    uint8_t auPad004[0x10];
    FastClearColour auFastClearColour;
    uint32_t uDepthClear;   // in the depth format
    uint32_t uStencilClear; // StencilClear
    uint8_t auPad03C[0xC];
    uint32_t uPixelEventStateAddr; // PDS-heap offset of a PixelEventState
    uint8_t auPad04C[0x8];
    uint32_t uZLSControl;
    uint8_t auPad058[0x30];
    uint64_t uScissorTableAddress;
    uint64_t uDepthBiasTableAddress;
    uint8_t auPad098[0x8];
    uint64_t uDepthAddress; // 0 for none
    uint8_t auPad0A8[0x8];
    uint64_t uStencilAddress; // 0 for none
    uint8_t auPad0B8[0x10];
    uint64_t uZLSSize;
    uint64_t uZLSExtent;
    uint64_t uZLSStride;
    uint64_t ui64PBEState;
    uint64_t ui64PBEExtent;
    uint64_t ui64PBEStride;
    uint8_t auPad0F8[0xA8];
    uint64_t uBorderColourTableInDwords;
    BackgroundObject sFrameBGObject;
    BackgroundObject sDefaultBGObject; // reloads the render buffer itself
    uint8_t auPad1D8[0x18];
    uint32_t uTileControl;
    uint8_t auPad1F4[0xC];
};
static_assert(sizeof(PixelRegisterBlock) == 512);
static_assert(offsetof(PixelRegisterBlock, auFastClearColour) == 0x14);
static_assert(offsetof(PixelRegisterBlock, uDepthClear) == 0x34);
static_assert(offsetof(PixelRegisterBlock, uPixelEventStateAddr) == 0x48);
static_assert(offsetof(PixelRegisterBlock, uZLSControl) == 0x54);
static_assert(offsetof(PixelRegisterBlock, uScissorTableAddress) == 0x88);
static_assert(offsetof(PixelRegisterBlock, uDepthAddress) == 0xA0);
static_assert(offsetof(PixelRegisterBlock, uStencilAddress) == 0xB0);
static_assert(offsetof(PixelRegisterBlock, uZLSSize) == 0xC8);
static_assert(offsetof(PixelRegisterBlock, ui64PBEState) == 0xE0);
static_assert(offsetof(PixelRegisterBlock, uBorderColourTableInDwords) == 0x1A0);
static_assert(offsetof(PixelRegisterBlock, sFrameBGObject) == 0x1A8);
static_assert(offsetof(PixelRegisterBlock, sDefaultBGObject) == 0x1C0);
static_assert(offsetof(PixelRegisterBlock, uTileControl) == 0x1F0);

} // namespace hw
