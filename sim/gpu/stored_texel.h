// How the texture unit and the pixel back end see a texel in memory, and how they reach it.
#pragma once

#include "sim/services/address_space.h"

#include <array>

namespace sim {

using Colour = std::array<float, 4>;

// The widths of the stored channels from bit 0 upward. They are unsigned fractions unless they are halves.
struct TexelLayout {
    std::array<uint8_t, 4> auBits;
    bool bHalves = false;

    uint32_t Bytes() const { return (auBits[0] + auBits[1] + auBits[2] + auBits[3]) / 8; }
    Colour Decode(const uint8_t* pTexel) const;
    void Encode(const Colour& afChannel, uint8_t* pTexel) const;
};

// Memory that is accessed many times during one job. The run of mapped bytes at its start is looked up only once.
class DeviceRange {
public:
    explicit DeviceRange(DeviceAddress uStart) : m_uStart(uStart), m_firstRun(FindMemory(uStart)) {}

    uint8_t* At(uint64_t uOffset, uint64_t uSize) const
    {
        return uOffset + uSize <= m_firstRun.size() ? m_firstRun.data() + uOffset : Resolve(m_uStart + uOffset, uSize);
    }

private:
    DeviceAddress m_uStart;
    std::span<uint8_t> m_firstRun;
};

} // namespace sim
