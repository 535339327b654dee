/*
 * Keeps the colour, depth and stencil of a render and copies depth and stencil to and from linear
 * planes in device memory. The constructor fills the pixels with the clear values first and loads
 * afterwards, so a loaded plane replaces them. StoreDepthAndStencil goes the other way; both use
 * Move, with the layout from DepthPlane or StencilPlane. The registers are held by reference and
 * read again at the store, so they must outlive the tile.
 */
#include "sim/gpu/tile.h"

#include "sim/services/address_space.h"
#include "sim/services/faults.h"

#include <bit>
#include <cmath>

using namespace hw;

namespace sim {

Tile::Tile(uint32_t uWidth, uint32_t uHeight, const PixelRegisterBlock& sRegisters)
    : m_uWidth(uWidth), m_uHeight(uHeight), m_sRegisters(sRegisters),
      m_pixels(size_t{uWidth} * uHeight, {{sRegisters.auFastClearColour[0], sRegisters.auFastClearColour[1]},
                                          sRegisters.uDepthClear,
                                          StencilClear::Value.Get<uint8_t>(sRegisters.uStencilClear)})
{
    if (sRegisters.uZLSControl & ZLSControl::kLoadDepth)
        Move(Transfer::Load, DepthPlane(), &TilePixel::uDepth);
    if (sRegisters.uZLSControl & ZLSControl::kLoadStencil)
        Move(Transfer::Load, StencilPlane(), &TilePixel::uStencil);
}

void Tile::StoreDepthAndStencil()
{
    if (m_sRegisters.uZLSControl & ZLSControl::kStoreDepth)
        Move(Transfer::Store, DepthPlane(), &TilePixel::uDepth);
    if (m_sRegisters.uZLSControl & ZLSControl::kStoreStencil)
        Move(Transfer::Store, StencilPlane(), &TilePixel::uStencil);
}

DepthFormat Tile::DepthFormat() const
{
    return ZLSControl::Format.Get<hw::DepthFormat>(m_sRegisters.uZLSControl);
}

uint32_t Tile::EncodeDepth(float fDepth) const
{
    constexpr double kMax24 = (1 << 24) - 1, kMax16 = UINT16_MAX;
    // Written so that NaN fails the comparison and becomes 0, as negative depths do.
    fDepth = fDepth > 0 ? std::fmin(fDepth, 1.0f) : 0;
    switch (DepthFormat()) {
    case DepthFormat::Unorm24: return static_cast<uint32_t>(fDepth * kMax24 + 0.5);
    // Adding a half rounds to nearest: 0.5 gives 0.5 * 65535 + 0.5 = 32768.
    case DepthFormat::Unorm16: return static_cast<uint32_t>(fDepth * kMax16 + 0.5);
    default: return std::bit_cast<uint32_t>(fDepth);
    }
}

Tile::Plane Tile::DepthPlane() const
{
    switch (DepthFormat()) {
    // Only three of the four bytes are depth. The last belongs to packed stencil, and a depth
    // store must leave it alone.
    case DepthFormat::Unorm24: return {m_sRegisters.uDepthAddress, 4, 0, 3};
    case DepthFormat::Unorm16: return {m_sRegisters.uDepthAddress, 2, 0, 2};
    default: return {m_sRegisters.uDepthAddress, 4, 0, 4};
    }
}

Tile::Plane Tile::StencilPlane() const
{
    if (ZLSSize::StencilPackedWithDepth.Test(m_sRegisters.uZLSSize))
        return {m_sRegisters.uDepthAddress, 4, 3, 1};
    return {m_sRegisters.uStencilAddress, 1, 0, 1};
}

template <typename Value>
void Tile::Move(Transfer eTransfer, const Plane& sPlane, Value TilePixel::*pValue)
{
    // Without an address nothing moves, and after a skipped load the clear values stay.
    if (sPlane.uAddress == 0)
        return;
    const uint64_t uStride = ZLSStride::PixelsMinus1.Get(m_sRegisters.uZLSStride) + 1;
    if (uStride < m_uWidth)
        ThrowFault("The depth and stencil planes are narrower than the frame");

    for (uint32_t y = 0; y < m_uHeight; ++y) {
        // Only the frame's width is resolved in each row, so padding up to the stride need not be
        // mapped.
        uint8_t* pRow = Resolve(sPlane.uAddress + y * uStride * sPlane.uPixelBytes, m_uWidth * sPlane.uPixelBytes);
        for (uint32_t x = 0; x < m_uWidth; ++x) {
            uint8_t* pStored = pRow + x * sPlane.uPixelBytes + sPlane.uFirstByte;
            // The zero clears the upper bytes when a load fills fewer than four.
            uint32_t uValue = eTransfer == Transfer::Store ? At(x, y).*pValue : 0;
            if (eTransfer == Transfer::Store)
                std::memcpy(pStored, &uValue, sPlane.uValueBytes);
            else
                std::memcpy(&uValue, pStored, sPlane.uValueBytes);
            At(x, y).*pValue = static_cast<Value>(uValue);
        }
    }
}

} // namespace sim
