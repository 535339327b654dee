// Texel formats written out bit by bit, as an oracle that shares nothing with the driver's tables.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/pixel_format.h"

// One letter for each bit, the top bit first. Luminance is written as red.
inline const std::map<PixelFormat, std::string>& ReferenceLayouts()
{
    using enum PixelFormat;
    const auto Bytes = [](std::string_view fromLowest) {
        std::string bits;
        for (const char cChannel : fromLowest)
            bits.insert(0, 8, cChannel);
        return bits;
    };
    static const std::map<PixelFormat, std::string> layouts{
        {RGBA8, Bytes("rgba")},
        {RGBX8, Bytes("rgbx")},
        {BGRA8, Bytes("bgra")},
        {BGRX8, Bytes("bgrx")},
        {ABGR8, Bytes("abgr")},
        {ARGB8, Bytes("argb")},
        {RGB8, Bytes("rgb")},
        {BGR8, Bytes("bgr")},
        {LA8, Bytes("ra")},
        {L8, Bytes("r")},
        {A8, Bytes("a")},
        {B5G6R5, "rrrrrggggggbbbbb"},
        {B5G5R5A1, "arrrrrgggggbbbbb"},
        {A1B5G5R5, "rrrrrgggggbbbbba"},
        {B4G4R4A4, "aaaarrrrggggbbbb"},
        {A4B4G4R4, "rrrrggggbbbbaaaa"},
        {RGB10A2, "aabbbbbbbbbbggggggggggrrrrrrrrrr"},
    };
    return layouts;
}

inline size_t ReferenceBytes(PixelFormat eFormat)
{
    return ReferenceLayouts().at(eFormat).size() / 8;
}

inline uint32_t LoadReference(PixelFormat eFormat, const uint8_t* pTexel)
{
    uint32_t uTexel = 0;
    std::memcpy(&uTexel, pTexel, ReferenceBytes(eFormat));
    return uTexel;
}

// The nth bit from the top of a channel is the nth of the source's channel, which repeats when it runs out. What the
// source lacks is all ones.
inline uint32_t ConvertReference(PixelFormat eFrom, PixelFormat eTo, uint32_t uTexel)
{
    const std::string& from = ReferenceLayouts().at(eFrom);
    const std::string& to = ReferenceLayouts().at(eTo);

    uint32_t uResult = 0;
    for (size_t i = 0; i < to.size(); ++i) {
        const size_t uSourceBits = to[i] == 'x' ? 0 : std::ranges::count(from, to[i]);
        const size_t uPlace = uSourceBits ? from.find(to[i]) + (i - to.find(to[i])) % uSourceBits : 0;
        uResult = uResult << 1 | (uSourceBits ? uTexel >> (from.size() - 1 - uPlace) & 1 : 1);
    }
    return uResult;
}

inline std::vector<uint8_t> RandomBytes(size_t uCount, uint32_t uSeed = 1)
{
    std::mt19937 random(uSeed);
    std::vector<uint8_t> bytes(uCount);
    std::ranges::generate(bytes, std::ref(random));
    return bytes;
}
