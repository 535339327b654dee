// Turns the bytes of one uncompressed texel into red, green, blue and alpha, and back, as the stand-in's own
// description of its format says: a pixel format's, or a texture or pack code's through the selectors of its words.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "platform/hw/texture_state.h"
#include "platform/pixel_format.h"
#include "sim/formats/formats.h"

namespace sim {

// Each lane holds the bits of a float, or an integer for an integer format.
struct Texel {
    std::array<uint32_t, 4> auLane{};

    static Texel FromFloats(const std::array<float, 4>& afValue) { return std::bit_cast<Texel>(afValue); }
    std::array<float, 4> Floats() const { return std::bit_cast<std::array<float, 4>>(auLane); }
};

class TexelCodec {
public:
    // A missing colour channel reads 0 and a missing alpha 1. Depth is red, and luminance fills red, green and blue.
    explicit TexelCodec(PixelFormat eFormat);

    // Field i in lane i, and 0 in the lanes of no field. Unsigned and signed fields are integers or normalised.
    static TexelCodec ForPositions(const StoredFormat* psFormat, bool bInteger);

    // The first level of an image as its words describe it: the code's fields through the selectors, and gamma.
    static TexelCodec ForImage(const hw::ImageWords& auWords, bool bInteger);

    // False for block-compressed, planar and stencil formats and for codes that are not modelled, which the other
    // calls do not serve.
    bool IsValid() const { return m_uChannelCount != 0 && !m_bFailed; }
    bool IsInteger() const { return m_bInteger; }
    uint32_t Bytes() const { return m_uBytes; }

    // sRGB is made linear.
    Texel Decode(const uint8_t* pTexel) const;

    // Clamps, and rounds to nearest. A field takes the lowest lane that it fills; padding bits are cleared.
    void Encode(const Texel& sTexel, uint8_t* pTexel) const;

    // The format conversion of a transfer: normalised channels widen by bit replication and narrow by truncation, and
    // padding bits are set.
    void ConvertFrom(const TexelCodec& source, const uint8_t* pSource, uint8_t* pTexel) const;

private:
    TexelCodec() = default;

    // Adds a field, or makes the codec invalid for one that it cannot serve.
    void Add(const Field& sField, uint8_t uFirstBit, uint8_t uLaneMask, bool bInteger);

    struct Channel {
        Numeric eKind;
        uint8_t uFirstBit;
        uint8_t uBits;
        uint8_t uLaneMask; // the lanes it fills; the lowest one is the lane it stores

        uint32_t Load(const uint8_t* pTexel) const;
        void Store(uint32_t uRaw, uint8_t* pTexel) const;
        uint32_t ToLane(uint32_t uRaw, uint32_t uExponent) const;
        uint32_t FromLane(uint32_t uLane) const;
    };

    std::array<Channel, 4> m_asChannel{};
    uint32_t m_uChannelCount = 0;
    std::array<uint32_t, 4> m_auConstant{}; // what the lanes of no channel read
    uint32_t m_uBytes = 0;
    bool m_bInteger = false;
    bool m_bSRGB = false;
    bool m_bUNormOnly = true;
    bool m_bFailed = false;
};

} // namespace sim
