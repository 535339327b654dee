// How the texture unit and the pixel back end reach the texels in memory.
#pragma once

#include "sim/services/address_space.h"

#include <array>

namespace sim {

using Colour = std::array<float, 4>;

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
