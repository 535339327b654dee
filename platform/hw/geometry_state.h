// A geometry state block: a header word that names the groups present, then the words of those groups in the order
// of their header bits. A block replaces only the groups it carries.
#pragma once

#include "platform/flags.h"
#include "platform/hw/bit_field.h"

#include <cstdint>

namespace hw {

// Each bit stands for one word unless it says otherwise.
enum class StateGroup : uint32_t {
    ISPFlags = 0x1,
    ISPPass = 0x2,
    ISPStencil = 0x4,
    DepthBiasIndex = 0x20,
    ScissorIndex = 0x40,
    PixelConstantData = 0x80, // PDS-heap offset of the data segment of the pixel stage's constant program
    PixelStateIndex = 0x100,
    RegionClip = 0x400, // two words
    Viewport = 0x800,   // a ViewportTransform
    WClamp = 0x10000,
    VertexOutputs = 0xE0000, // three words
    VaryingControl = 0x100000,
    Face = 0x200000,
    StreamOut = 0xC00000,  // three words
    Terminate = 0x2000000, // the ScreenExtent word and a zero; ends the control stream
};
NJ_DECLARE_FLAGS(StateGroup);

struct ViewportTransform {
    float fXOffset;
    float fXScale;
    float fYOffset;
    float fYScale;
    float fZOffset;
    float fZScale;
};

// 1.0e-5 as a float.
inline constexpr uint32_t kWClampWord = 0x3727C5AC;
// Only the hardware knows what these mean; they never change.
inline constexpr uint32_t kVaryingControlWord = 0;
inline constexpr uint32_t kStreamOutWords[3] = {0, 0x2000, 0};

// Leads to a PixelState entry.
namespace PixelStateIndex {
inline constexpr BitField<uint32_t, 0, 31> AddressIn16Bytes; // offset into the PDS heap
inline constexpr BitField<uint32_t, 31> HasCoefficientProgram;
} // namespace PixelStateIndex

// Word 0 holds the columns and word 1 the rows, in tiles.
namespace RegionClip {
inline constexpr uint32_t kTileSize = 32;
inline constexpr BitField<uint32_t, 0, 10> LastTile;
inline constexpr BitField<uint32_t, 16, 10> FirstTile;
inline constexpr BitField<uint32_t, 31> Enable; // word 0
} // namespace RegionClip

namespace VertexOutputs {
// Word 0.
inline constexpr BitField<uint32_t, 0, 8> ClipPlaneMask;
inline constexpr BitField<uint32_t, 16> HasW;
inline constexpr BitField<uint32_t, 18> HasPointSize;
inline constexpr BitField<uint32_t, 24, 8> TotalCount;
// Word 1: the components, by how they are interpolated.
inline constexpr BitField<uint32_t, 0, 8> SmoothCount;
inline constexpr BitField<uint32_t, 8, 8> FlatCount;
inline constexpr BitField<uint32_t, 16, 8> PointCount;

inline constexpr uint32_t kPositionComponents = 4;
inline constexpr uint32_t kPositionOnly = HasW(true) | TotalCount(kPositionComponents);
} // namespace VertexOutputs

enum class CullMode : uint32_t { None = 0, Front = 1, Back = 2 };
enum class FacePrimitive : uint32_t { None = 0, Point = 1, Line = 2, Triangle = 3 };

namespace Face {
inline constexpr BitField<uint32_t, 0, 2> Cull;
inline constexpr BitField<uint32_t, 6> WindowCoordinates; // no clipping, viewport transform or culling
inline constexpr BitField<uint32_t, 7, 2> Primitive;      // a FacePrimitive
inline constexpr BitField<uint32_t, 16> FrontIsClockwise;
// Only the hardware knows these bits; every draw sets them.
inline constexpr uint32_t kFixedBits = 0x620;
} // namespace Face

// The last pixel column and row of the render target.
namespace ScreenExtent {
inline constexpr BitField<uint32_t, 0, 18> MaxY;
inline constexpr BitField<uint32_t, 18, 14> MaxX;
} // namespace ScreenExtent

} // namespace hw
