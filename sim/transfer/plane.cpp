/*
 * Turns texel ranges of a surface plane into byte offsets and keeps a window of host memory for
 * reaching them. The constructor expresses the plane's size and stride in units, Columns and Rows
 * list offsets through UnitIndex, and a caller passes the sum of one of each to At. MoveWindow
 * takes over when an access leaves the window.
 */
#include "sim/transfer/plane.h"

#include <algorithm>

#include "common/services/arithmetic.h"
#include "common/texlayout/twiddle_address.h"
#include "sim/formats/formats.h"
#include "sim/services/address_space.h"
#include "sim/transfer/device_address.h"

namespace sim {
namespace {

// A surface that names no chroma planes has them right behind its luma.
DeviceAddress GetPlaneAddress(const TQSurface& sSurface, uint32_t uPlane)
{
    if (uPlane == 0)
        return ResolveFBCToken(sSurface.uDevAddr);
    // These addresses are used as given, without the token lookup that the luma address gets.
    if (sSurface.bMultiPlane)
        return sSurface.auChromaDevAddr[uPlane - 1];

    // A 64 x 32 luma plane takes 2048 bytes, so plane 1 starts at 2048 and plane 2 a quarter of
    // that further, at 2560.
    const uint64_t uLumaBytes = uint64_t{sSurface.uStrideInTexels} * sSurface.uHeight;
    return ResolveFBCToken(sSurface.uDevAddr) + uLumaBytes + (uPlane - 1) * uLumaBytes / 4;
}

template <typename OffsetOf>
std::vector<uint64_t> ListUnits(int32_t iFrom, int32_t iTo, uint32_t uUnitTexels, OffsetOf offsetOf)
{
    // Partly covered units count in full: with 4-texel blocks, texels 2 to 9 give units 0, 1 and
    // 2. Both ends must be non-negative.
    const uint32_t uFirst = static_cast<uint32_t>(std::min(iFrom, iTo)) / uUnitTexels;
    const uint32_t uEnd = DivCeil(static_cast<uint32_t>(std::max(iFrom, iTo)), uUnitTexels);

    std::vector<uint64_t> auOffsets(uEnd - uFirst);
    // A reversed range fills the list from its end, so 4 to 0 with single texels gives 3, 2, 1, 0.
    for (uint32_t i = uFirst; i < uEnd; ++i)
        auOffsets[iFrom <= iTo ? i - uFirst : uEnd - 1 - i] = offsetOf(i);
    return auOffsets;
}

} // namespace

uint64_t VolumeIndex(std::array<uint32_t, 3> auPosition, const std::array<uint32_t, 3>& auSize)
{
    constexpr uint32_t kCubeBits = 2, kCubeMask = 3;
    const auto [x, y, z] = auPosition;
    // Inside a cube, z selects one of four slices of 16 units.
    uint64_t uIndex = TwiddleSquareIndex(x & kCubeMask, y & kCubeMask) | (z & kCubeMask) << 2 * kCubeBits;

    uint32_t uNextBit = 3 * kCubeBits;
    for (uint32_t uBit = kCubeBits; (x | y | z) >> uBit != 0; ++uBit) {
        // An axis without further bits is skipped and the others close up: for size 16 x 8 x 4, x
        // = 8 gives index 256. uNextBit advances for clear bits too, so bit places depend only on
        // auSize, and column and row parts can be added.
        for (size_t uAxis = 0; uAxis < auSize.size(); ++uAxis) {
            if (uBit < CeilLog2(auSize[uAxis]))
                uIndex |= uint64_t{auPosition[uAxis] >> uBit & 1} << uNextBit++;
        }
    }
    return uIndex;
}

uint32_t Plane::Count(PixelFormat eFormat)
{
    const PixelFormatInfo* psInfo = FindPixelFormat(eFormat);
    if (!psInfo)
        return 0;
    // A format with a single plane counts as 1, or as 0 if its unit has no size, which makes
    // CanTransfer refuse it.
    return psInfo->uPlaneCount > 1 ? psInfo->uPlaneCount : psInfo->UnitBytes() != 0;
}

Plane::Plane(const TQSurface& sSurface, uint32_t uPlane)
    : m_uBase(GetPlaneAddress(sSurface, uPlane)), m_eLayout(sSurface.eLayout), m_uUnitBytes(0),
      m_uDepth(sSurface.uDepth), m_uSlice(static_cast<uint32_t>(sSurface.fDepthPosition))
{
    // Planes hold 8-bit samples, and the chroma of two planes lies in pairs.
    if (const PixelFormatInfo* psInfo = FindPixelFormat(sSurface.ePixelFormat); psInfo && psInfo->uPlaneCount > 1) {
        const bool bInterleavedChroma = uPlane == 1 && psInfo->uPlaneCount == 2;
        m_uUnitBytes = bInterleavedChroma ? 2 : 1;
        m_uUnitWidth = m_uUnitHeight = uPlane == 0 ? 1 : 2;
    } else if (psInfo) {
        m_uUnitBytes = psInfo->UnitBytes();
        m_uUnitWidth = psInfo->uBlockWidth;
        m_uUnitHeight = psInfo->uBlockHeight;
    }
    // Rounding up keeps the last partial unit, so 5 texels need 3 chroma units.
    m_uWidth = DivCeil(sSurface.uWidth, m_uUnitWidth);
    m_uHeight = DivCeil(sSurface.uHeight, m_uUnitHeight);
    m_uStride = DivCeil(sSurface.uStrideInTexels, m_uUnitWidth);
    m_window = FindMemory(m_uBase);
}

std::vector<uint64_t> Plane::Columns(int32_t iFrom, int32_t iTo) const
{
    return ListUnits(iFrom, iTo, m_uUnitWidth, [this](uint32_t x) { return UnitIndex(x, 0, 0) * m_uUnitBytes; });
}

std::vector<uint64_t> Plane::Rows(int32_t iFrom, int32_t iTo) const
{
    // The slice goes into the row part alone; in the column part as well, it would be counted
    // twice.
    return ListUnits(iFrom, iTo, m_uUnitHeight,
                     [this](uint32_t y) { return UnitIndex(0, y, m_uSlice) * m_uUnitBytes; });
}

uint64_t Plane::UnitIndex(uint32_t x, uint32_t y, uint32_t z) const
{
    switch (m_eLayout) {
    case MemoryLayout::Twiddled: return TwiddleAddressXFirst(m_uWidth, m_uHeight, x, y);
    case MemoryLayout::BlocksYFirst: return TwiddleAddressYFirst(m_uWidth, m_uHeight, x, y);
    case MemoryLayout::Twiddled3D: return VolumeIndex({x, y, z}, {m_uWidth, m_uHeight, m_uDepth});
    default: return uint64_t{y} * m_uStride + x;
    }
}

void Plane::MoveWindow(uint64_t uOffset, uint64_t uBytes)
{
    // Called for its fault alone, before the window changes. The new window starts at uOffset, so
    // a later access below that moves it again.
    Resolve(m_uBase + uOffset, uBytes);
    m_window = FindMemory(m_uBase + uOffset);
    m_uWindowOffset = uOffset;
}

} // namespace sim
