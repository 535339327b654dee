// An image as its four state words describe it: where each level and face lies, and what a texel holds.
#pragma once

#include "platform/hw/texture_state.h"
#include "sim/formats/texel_codec.h"
#include "sim/gpu/stored_texel.h"

#include <algorithm>
#include <vector>

namespace sim {

class Image {
public:
    // Faults for a format or type that is not modelled.
    explicit Image(const hw::ImageWords& auWord);

    bool IsCube() const { return m_eType == hw::ImageType::Cube; }
    uint32_t LevelCount() const { return static_cast<uint32_t>(m_auLevelOffset.size()); }
    uint32_t Width(uint32_t uLevel) const { return std::max(m_uWidth >> uLevel, 1u); }
    uint32_t Height(uint32_t uLevel) const { return std::max(m_uHeight >> uLevel, 1u); }

    // Red, green, blue and alpha, after the selectors.
    Colour Fetch(uint32_t uFace, uint32_t uLevel, uint32_t x, uint32_t y) const;

private:
    uint64_t BytesOfLevels(uint32_t uLevelCount) const;
    Colour FetchStored(uint64_t uLevelOffset, uint32_t uLevel, uint32_t x, uint32_t y) const;

    hw::ImageType m_eType;
    bool m_bETC;
    TexelCodec m_codec; // of the stored channels, in position order
    uint32_t m_uWidth;
    uint32_t m_uHeight;
    uint32_t m_uStride;
    std::array<hw::ChannelSelector, 4> m_aeSelector;
    DeviceRange m_memory;
    std::vector<uint64_t> m_auLevelOffset;
    uint64_t m_uFaceStride = 0;
};

} // namespace sim
