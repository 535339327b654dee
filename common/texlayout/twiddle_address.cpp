/*
 * Converts between coordinates and positions in the twiddled order. The three address functions
 * share Interleave and differ in which coordinate comes first and how the shorter side is turned
 * into a bit count.
 */
#include "common/texlayout/twiddle_address.h"

#include <algorithm>

#include "common/services/arithmetic.h"

namespace {

constexpr auto MakeBitSpreadTable()
{
    std::array<uint32_t, 1u << kBitSpreadBits> auTable{};
    // Entry 5 is entry 2, which is 4, shifted to 16, plus the low bit: 17.
    for (uint32_t i = 1; i < auTable.size(); ++i)
        auTable[i] = auTable[i >> 1] << 2 | (i & 1);
    return auTable;
}

// Interleaves uSharedBits of both coordinates, uLow's bit first. Above those, only one of them has bits left.
uint32_t Interleave(uint32_t uLow, uint32_t uHigh, uint32_t uSharedBits)
{
    // In a 16 x 4 image two bits are shared. For (5, 2) the low bits 1 and 2 give 9, and the
    // remaining 4 of x moves up to 16, so the index is 25.
    const uint32_t uMask = Low32((uint64_t{1} << uSharedBits) - 1);
    const uint64_t uSquare = (uLow | uHigh) & ~uMask;
    return TwiddleSquareIndex(uLow & uMask, uHigh & uMask) | Low32(uSquare << uSharedBits);
}

} // namespace

constexpr std::array<uint32_t, 1u << kBitSpreadBits> BitSpreadTable = MakeBitSpreadTable();

uint32_t TwiddleAddressXFirst(uint32_t uWidth, uint32_t uHeight, uint32_t x, uint32_t y)
{
    return Interleave(x, y, CeilLog2(std::min(uWidth, uHeight)));
}

uint32_t TwiddleAddressYFirst(uint32_t uWidth, uint32_t uHeight, uint32_t x, uint32_t y)
{
    return Interleave(y, x, CeilLog2(std::min(uWidth, uHeight)));
}

uint32_t TwiddleOffsetPow2(uint32_t x, uint32_t y, uint32_t uWidth, uint32_t uHeight)
{
    return Interleave(x, y, FloorLog2(std::min(uWidth, uHeight)));
}

TexelPosition DeinterleaveTwiddled(uint32_t uIndex, uint32_t uXBits, uint32_t uYBits)
{
    const auto TakeBit = [&uIndex] {
        const uint32_t uBit = uIndex & 1;
        uIndex >>= 1;
        return uBit;
    };
    TexelPosition sPosition;
    // Once a side has no bits left it takes none: index 25 with 4 and 2 bits gives (5, 2).
    for (uint32_t uLevel = 0; uLevel < std::max(uXBits, uYBits); ++uLevel) {
        if (uLevel < uXBits)
            sPosition.x |= TakeBit() << uLevel;
        if (uLevel < uYBits)
            sPosition.y |= TakeBit() << uLevel;
    }
    return sPosition;
}
