// The planes of a YUV image as the texture unit reads them for a kernel: luma at the image's size, and chroma at half
// its width and height. Reads only; no lock.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "platform/hw/texture_state.h"
#include "sim/formats/colour_space.h"
#include "sim/formats/formats.h"
#include "sim/formats/texel_codec.h"

namespace sim {

class YUVPlanes {
public:
    using Position = std::array<int32_t, 3>;

    // Chroma samples per luma sample, on each axis.
    static constexpr float kChromaScale = 0.5f;

    // Empty unless the words describe an image of planes. Faults for a colour space that the unit does not convert.
    static std::optional<YUVPlanes> Find(const hw::ImageWords& auWords, const Position& aiSize);

    const Position& LumaSize() const { return m_aiLumaSize; }
    const Position& ChromaSize() const { return m_aiChromaSize; }

    // Outside its plane a sample is black; inside, one that is not mapped faults.
    float Luma(const Position& aiAt) const;
    std::array<float, 2> Chroma(const Position& aiAt) const; // U, then V

    // Red, green and blue in the lanes that the selectors of the words give them.
    Texel ToTexel(const YUVSample& afSample) const;

private:
    struct Plane {
        std::span<uint8_t> memory;
        uint64_t uRowBytes;
        uint32_t uSampleBytes; // 2 when the plane pairs the chroma samples

        const uint8_t* At(const Position& aiAt) const;
    };

    YUVPlanes(const hw::ImageWords& auWords, const PlanarTextureFormat& sFormat, const ColourSpace& sSpace,
              const Position& aiSize);

    PlanarTextureFormat m_sFormat;
    ColourSpace m_sSpace;
    std::array<hw::ChannelSelector, 4> m_aeSelector;
    Position m_aiLumaSize;
    Position m_aiChromaSize;
    std::array<Plane, 3> m_asPlane{};
};

} // namespace sim
