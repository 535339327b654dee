// An image as a kernel reads and writes it: the first level of what its state words describe. A YUV image is read
// only, as floats.
#pragma once

#include "platform/hw/texture_state.h"
#include "sim/compute/kernel_abi.h"
#include "sim/compute/yuv_planes.h"
#include "sim/formats/texel_codec.h"

#include <optional>
#include <span>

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

    bool Contains(const Position& aiAt) const;
    uint8_t* TexelAt(const Position& aiAt, uint32_t uLayer) const;
    uint64_t LayerBytes() const;
    Texel Fetch(const Position& aiAt, uint32_t uLayer) const;

    ImageRegisters m_sRegisters;
    hw::ImageWords m_auWords;
    TexelCodec m_codec; // not valid for a YUV image
    Position m_aiSize;  // 1 on the axes that a coordinate does not have
    std::span<uint8_t> m_memory;
    std::optional<YUVPlanes> m_yuv;
};

} // namespace sim
