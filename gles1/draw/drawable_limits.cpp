#include "gles1/draw/drawable_limits.h"

#include "common/texlayout/pixel_formats.h"
#include "platform/drawable_params.h"
#include "platform/hw/geometry_state.h"
#include "platform/hw/pbe_state.h"

#include <algorithm>
#include <bit>

namespace {

// The screen extent holds the render's last column and row, and the back end's extent those that it writes.
constexpr uint64_t kMaxWidth = std::min<uint64_t>(hw::ScreenExtent::MaxX.kMax, hw::PBEExtent::LastX.kMax) + 1;
constexpr uint64_t kMaxHeight = std::min<uint64_t>(hw::ScreenExtent::MaxY.kMax, hw::PBEExtent::LastY.kMax) + 1;
constexpr uint64_t kMaxStrideInPixels = uint64_t{hw::PBEStride::PixelsMinus1.kMax} + 1;

} // namespace

bool IsDrawableAddressable(const DrawableParams& sParams)
{
    const uint64_t uWidth = uint64_t{sParams.uOriginX} + sParams.uWidth;
    const uint64_t uHeight = uint64_t{sParams.uOriginY} + sParams.uHeight;
    const uint64_t uRow = SwapsAxes(sParams.eOrientation) ? uHeight : uWidth;
    // A twiddled buffer is read in blocks of a power of two on a side.
    const uint64_t uRowInPixels = sParams.eLayout == MemoryLayout::Twiddled ? std::bit_ceil(uRow) : uRow;
    const uint64_t uBitsPerPixel = GetPixelFormatFlags(sParams.ePixelFormat).uBitsPerPixel;
    const uint64_t uStrideInBits = uint64_t{sParams.uStrideInBytes} * 8;
    return uWidth <= kMaxWidth && uHeight <= kMaxHeight && uStrideInBits >= uRowInPixels * uBitsPerPixel &&
           uStrideInBits <= kMaxStrideInPixels * uBitsPerPixel;
}
