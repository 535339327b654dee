// The twiddled (Morton) order: the bits of x and y interleaved for as long as both sides have any, and then the
// remaining bits of the longer side. A side that is not a power of two counts as the next one.
#pragma once

#include <array>
#include <cstdint>

inline constexpr uint32_t kBitSpreadBits = 10;

// Entry i has bit k of i at bit 2k.
extern const std::array<uint32_t, 1u << kBitSpreadBits> BitSpreadTable;

inline uint32_t SpreadBits(uint32_t uValue)
{
    constexpr uint32_t kMask = (1u << kBitSpreadBits) - 1;
    return BitSpreadTable[uValue & kMask] | BitSpreadTable[uValue >> kBitSpreadBits & kMask] << 2 * kBitSpreadBits;
}

// The index of (x, y) in a square whose side is a power of two.
inline uint32_t TwiddleSquareIndex(uint32_t x, uint32_t y)
{
    return SpreadBits(x) | SpreadBits(y) << 1;
}

// The order of every twiddled image.
uint32_t TwiddleAddressXFirst(uint32_t uWidth, uint32_t uHeight, uint32_t x, uint32_t y);

// The order in which some compressed data arrives.
uint32_t TwiddleAddressYFirst(uint32_t uWidth, uint32_t uHeight, uint32_t x, uint32_t y);

// The x-first index for sides that are powers of two.
uint32_t TwiddleOffsetPow2(uint32_t x, uint32_t y, uint32_t uWidth, uint32_t uHeight);

struct TexelPosition {
    uint32_t x = 0;
    uint32_t y = 0;
};

// The inverse of the x-first order, for an image of 2^uXBits by 2^uYBits texels.
TexelPosition DeinterleaveTwiddled(uint32_t uIndex, uint32_t uXBits, uint32_t uYBits);
