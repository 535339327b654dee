// Turns the bytes of one uncompressed texel into red, green, blue and alpha, and back, as its format's descriptor says.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "platform/pixel_format.h"

namespace sim {

// Each lane holds the bits of a float, or an integer for an integer format.
struct Texel {
    std::array<uint32_t, 4> auLane{};

    static Texel FromFloats(const std::array<float, 4>& afValue) { return std::bit_cast<Texel>(afValue); }
    std::array<float, 4> Floats() const { return std::bit_cast<std::array<float, 4>>(auLane); }
};

class TexelCodec {
public:
    explicit TexelCodec(PixelFormat eFormat);

    // False for block-compressed, YUV, stencil and small-float formats, which the other calls do not serve.
    bool IsValid() const { return m_uChannelCount != 0; }
    bool IsInteger() const { return m_bInteger; }
    uint32_t Bytes() const { return m_uBytes; }

    // A missing colour channel reads 0 and a missing alpha 1. Depth is red, and luminance fills red, green and blue.
    // sRGB is made linear.
    Texel Decode(const uint8_t* pTexel) const;

    // Clamps, and rounds to nearest even. Luminance is taken from red; padding bits are cleared.
    void Encode(const Texel& sTexel, uint8_t* pTexel) const;

    // The format conversion of a transfer: normalised channels widen by bit replication and narrow by truncation, and
    // padding bits are set.
    void ConvertFrom(const TexelCodec& source, const uint8_t* pSource, uint8_t* pTexel) const;

private:
    enum class Kind : uint8_t { UNorm, SNorm, UInt, SInt, Float };

    struct Channel {
        Kind eKind;
        uint8_t uFirstBit;
        uint8_t uBits;
        uint8_t uLaneMask; // the lanes it fills; the lowest one is the lane it stores

        uint32_t Lane() const { return static_cast<uint32_t>(std::countr_zero(uLaneMask)); }
        uint32_t Load(const uint8_t* pTexel) const;
        void Store(uint32_t uRaw, uint8_t* pTexel) const;
        uint32_t ToLane(uint32_t uRaw) const;
        uint32_t FromLane(uint32_t uLane) const;
    };

    std::array<Channel, 4> m_asChannel{};
    uint32_t m_uChannelCount = 0;
    uint32_t m_uBytes = 0;
    bool m_bInteger = false;
    bool m_bSRGB = false;
    bool m_bUNormOnly = true;
};

} // namespace sim
