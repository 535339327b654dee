/*
 * Converts texels of at most eight bytes to and from four float channels. auBits lists the channel
 * widths from the lowest bit up, and a zero width ends the list.
 */
#include "sim/gpu/stored_texel.h"

#include "common/texlayout/numeric.h"

namespace sim {

Colour TexelLayout::Decode(const uint8_t* pTexel) const
{
    uint64_t uTexel = 0;
    std::memcpy(&uTexel, pTexel, Bytes());
    Colour afChannel{};
    for (size_t i = 0; i < auBits.size() && auBits[i]; uTexel >>= auBits[i++]) {
        // The largest value maps to exactly 1: five bits divide by 31. Channels without bits stay
        // 0.
        const uint32_t uMax = (1u << auBits[i]) - 1;
        const auto uValue = static_cast<uint16_t>(uTexel & uMax);
        afChannel[i] = bHalves ? HalfToFloat(uValue) : static_cast<float>(uValue) / static_cast<float>(uMax);
    }
    return afChannel;
}

void TexelLayout::Encode(const Colour& afChannel, uint8_t* pTexel) const
{
    uint64_t uTexel = 0;
    for (size_t i = 0, uShift = 0; i < auBits.size() && auBits[i]; uShift += auBits[i++])
        uTexel |= uint64_t{bHalves ? FloatToHalf(afChannel[i]) : FloatToUNorm(auBits[i], afChannel[i])} << uShift;
    std::memcpy(pTexel, &uTexel, Bytes());
}

} // namespace sim
