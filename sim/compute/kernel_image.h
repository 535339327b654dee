// An image as a kernel reads and writes it, with the levels of a mip chain where its state words describe one. A YUV
// image is read only, as floats, and has one level.
#pragma once

#include "platform/hw/texture_state.h"
#include "sim/compute/kernel_abi.h"
#include "sim/compute/yuv_planes.h"
#include "sim/formats/texel_codec.h"

#include <optional>
#include <span>
#include <vector>

namespace sim {

// The width, the height and the depth or layer count.
std::array<int32_t, 3> ImageExtentAt(uint32_t uStateAddress);

// Every function faults for an unmapped address and for a format that the access cannot use.
class KernelImage {
public:
    explicit KernelImage(const ImageAccess& sFirstAccess);

    bool Serves(const ImageAccess& sAccess) const;
    void Read(ImageAccess& sAccess) const;
    void Write(const ImageAccess& sAccess) const;

private:
    using Position = std::array<int32_t, 3>;

    struct Level {
        uint64_t uOffset; // from the start of a layer
        Position aiSize;  // 1 on the axes that a coordinate does not have
    };

    static bool Contains(const Level& sLevel, const Position& aiAt);
    uint8_t* TexelAt(const Position& aiAt, uint32_t uLayer, uint32_t uLevel) const;
    Texel Fetch(const Position& aiAt, uint32_t uLayer, uint32_t uLevel) const;
    Texel ReadLevels(const ImageAccess& sAccess, uint64_t uSampler) const;
    Texel Sample(const ImageAccess& sAccess, uint64_t uSampler, uint32_t uLevel, bool bLinear) const;
    float RequestedLod(const ImageAccess& sAccess, uint64_t uSampler) const;

    ImageRegisters m_sRegisters;
    hw::ImageWords m_auWords;
    TexelCodec m_codec; // not valid for a YUV image
    std::vector<Level> m_levels;
    uint64_t m_uLayerBytes;
    std::span<uint8_t> m_memory;
    std::optional<YUVPlanes> m_yuv;
};

} // namespace sim
