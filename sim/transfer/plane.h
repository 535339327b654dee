// One plane of a transfer surface as an image of units: texels, or blocks of a compressed format.
#pragma once

#include <span>
#include <vector>

#include "platform/transfer_queue.h"

namespace sim {

// Cubes of 4 x 4 x 4 units, which follow each other in Morton order for as long as a side has bits.
uint64_t VolumeIndex(std::array<uint32_t, 3> auPosition, const std::array<uint32_t, 3>& auSize);

class Plane {
public:
    // 0 for a format that the engine cannot move.
    static uint32_t Count(PixelFormat eFormat);

    Plane(const TQSurface& sSurface, uint32_t uPlane);

    uint32_t UnitBytes() const { return m_uUnitBytes; }
    bool IsLinear() const { return m_eLayout == MemoryLayout::Linear; }

    // In every layout the offset of a unit is the sum of a part for its column and a part for its row. These give the
    // parts of the units that cover the texels from iFrom to iTo, in that order; the larger of the two is exclusive.
    std::vector<uint64_t> Columns(int32_t iFrom, int32_t iTo) const;
    std::vector<uint64_t> Rows(int32_t iFrom, int32_t iTo) const;

    // Faults unless all the bytes are mapped and backed.
    uint8_t* At(uint64_t uOffset, uint64_t uBytes)
    {
        if (uOffset < m_uWindowOffset || uOffset + uBytes > m_uWindowOffset + m_window.size()) [[unlikely]]
            MoveWindow(uOffset, uBytes);
        return m_window.data() + (uOffset - m_uWindowOffset);
    }

    uint8_t* At(uint64_t uOffset) { return At(uOffset, m_uUnitBytes); }

private:
    uint64_t UnitIndex(uint32_t x, uint32_t y, uint32_t z) const;
    void MoveWindow(uint64_t uOffset, uint64_t uBytes);

    DeviceAddress m_uBase;
    MemoryLayout m_eLayout;
    uint32_t m_uUnitBytes;
    uint32_t m_uUnitWidth = 1; // in texels of the surface
    uint32_t m_uUnitHeight = 1;
    uint32_t m_uWidth; // in units
    uint32_t m_uHeight;
    uint32_t m_uStride;
    uint32_t m_uDepth;
    uint32_t m_uSlice;

    // The run of backed memory that was touched last.
    std::span<uint8_t> m_window;
    uint64_t m_uWindowOffset = 0;
};

} // namespace sim
