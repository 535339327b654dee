#include "sim/gpu/etc1.h"

#include "platform/hw/bit_field.h"

#include <algorithm>

namespace sim {
namespace {

// The byte behind the three colour bytes.
constexpr BitField<uint8_t, 0> kFlipped;
constexpr BitField<uint8_t, 1> kDifferential;
constexpr BitField<uint8_t, 2, 3> kSecondTable;
constexpr BitField<uint8_t, 5, 3> kFirstTable;

constexpr int kModifiers[8][2] = {{2, 8}, {5, 17}, {9, 29}, {13, 42}, {18, 60}, {24, 80}, {33, 106}, {47, 183}};

// A colour byte holds two 4-bit values, or a 5-bit value and a signed 3-bit difference.
int BaseColour(uint8_t uByte, bool bDifferential, bool bSecondHalf)
{
    if (!bDifferential)
        return (bSecondHalf ? uByte & 0xF : uByte >> 4) * 0x11;
    const int iDifference = (uByte & 3) - (uByte & 4);
    const int iValue = ((uByte >> 3) + (bSecondHalf ? iDifference : 0)) & 0x1F;
    return iValue << 3 | iValue >> 2;
}

// Each of the two planes of index bits is a big-endian 16-bit word that runs down the columns.
bool IndexBit(const uint8_t* pPlane, uint32_t x, uint32_t y)
{
    return (pPlane[0] << 8 | pPlane[1]) >> (x * kETCBlockSide + y) & 1;
}

} // namespace

Colour DecodeETC1(const uint8_t* pBlock, uint32_t x, uint32_t y)
{
    const uint8_t uMode = pBlock[3];
    const bool bSecondHalf = (kFlipped.Test(uMode) ? y : x) >= kETCBlockSide / 2;
    const int iStep =
        kModifiers[bSecondHalf ? kSecondTable.Get(uMode) : kFirstTable.Get(uMode)][IndexBit(pBlock + 6, x, y)];
    const int iModifier = IndexBit(pBlock + 4, x, y) ? -iStep : iStep;

    Colour afChannel{0, 0, 0, 1};
    for (size_t i = 0; i < 3; ++i) {
        const int iValue = BaseColour(pBlock[i], kDifferential.Test(uMode), bSecondHalf) + iModifier;
        afChannel[i] = static_cast<float>(std::clamp(iValue, 0, UINT8_MAX)) / UINT8_MAX;
    }
    return afChannel;
}

} // namespace sim
