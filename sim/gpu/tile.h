// The on-chip colour, depth and stencil of a render. The whole frame is one tile.
#pragma once

#include "platform/hw/render_registers.h"

#include <vector>

namespace sim {

// The output registers of a pixel: four bytes in the first, or four halves in both.
using TileColour = std::array<uint32_t, 2>;

struct TilePixel {
    TileColour auColour;
    uint32_t uDepth; // in the depth format; floats from 0 to 1 compare as their bits do
    uint8_t uStencil;
};

class Tile {
public:
    // Starts with the clear words, and with the depth and stencil that the registers ask to load.
    Tile(uint32_t uWidth, uint32_t uHeight, const hw::PixelRegisterBlock& sRegisters);

    uint32_t Width() const { return m_uWidth; }
    uint32_t Height() const { return m_uHeight; }
    TilePixel& At(uint32_t x, uint32_t y) { return m_pixels[size_t{y} * m_uWidth + x]; }
    const TilePixel& At(uint32_t x, uint32_t y) const { return m_pixels[size_t{y} * m_uWidth + x]; }

    hw::DepthFormat DepthFormat() const;
    uint32_t EncodeDepth(float fDepth) const;

    // Writes the depth and stencil that the registers ask to store.
    void StoreDepthAndStencil();

private:
    enum class Transfer { Load, Store };

    // Where a pixel's value lies in a linear plane.
    struct Plane {
        uint64_t uAddress;
        uint32_t uPixelBytes;
        uint32_t uFirstByte;
        uint32_t uValueBytes;
    };

    Plane DepthPlane() const;
    Plane StencilPlane() const;
    template <typename Value>
    void Move(Transfer eTransfer, const Plane& sPlane, Value TilePixel::*pValue);

    uint32_t m_uWidth;
    uint32_t m_uHeight;
    const hw::PixelRegisterBlock& m_sRegisters;
    std::vector<TilePixel> m_pixels;
};

} // namespace sim
