/*
 * Turns a fill colour of four 32-bit channels into the bytes of one image element. Packed formats
 * are built as a single word. For the others the colour is first adapted to the channel order,
 * then each channel is converted and laid down in turn.
 */
#include "opencl/memory/fill_colour.h"

#include <CL/cl_half.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "common/services/host_memory.h"
#include "opencl/memory/image_formats.h"

namespace {

enum Channel { kRed, kGreen, kBlue, kAlpha };
using Colour = std::array<uint32_t, 4>;

// Clamps to [fLeast, 1] and rounds ties to even. Not a number becomes 0.
uint32_t Normalise(uint32_t uFloatBits, float fLeast, uint32_t uMagnitudeBits)
{
    const float fValue = std::bit_cast<float>(uFloatBits);
    const float fScaled = std::clamp(fValue, fLeast, 1.0f) * static_cast<float>((1u << uMagnitudeBits) - 1);
    // Not a number is caught before the cast, which would be undefined for it. Going through
    // int32_t keeps negative values defined: -1 with 7 bits gives -127, whose low byte is 0x81.
    return std::isnan(fValue) ? 0 : static_cast<uint32_t>(static_cast<int32_t>(std::nearbyint(fScaled)));
}

// Takes and returns the bits of a float. It doesn't clamp, which is left to Normalise: 0.5 becomes
// about 0.735, then 188 in 8 bits.
uint32_t LinearToSRGB(uint32_t uFloatBits)
{
    const float fValue = std::bit_cast<float>(uFloatBits);
    return std::bit_cast<uint32_t>(fValue < 0.0031308f ? 12.92f * fValue
                                                       : 1.055f * std::pow(fValue, 1.0f / 2.4f) - 0.055f);
}

uint32_t ConvertChannel(cl_channel_type eType, uint32_t uValue)
{
    switch (eType) {
    case CL_SNORM_INT8: return Normalise(uValue, -1, 7);
    case CL_SNORM_INT16: return Normalise(uValue, -1, 15);
    case CL_UNORM_INT8: return Normalise(uValue, 0, 8);
    case CL_UNORM_INT16: return Normalise(uValue, 0, 16);
    case CL_HALF_FLOAT: return cl_half_from_float(std::bit_cast<float>(uValue), CL_HALF_RTE);
    // Integers and full floats keep their bits. The caller copies only the low bytes, so 300 in an
    // 8-bit channel becomes 44.
    default: return uValue;
    }
}

// Blue takes the low bits.
std::optional<uint32_t> PackIntoWord(cl_channel_type eType, const Colour& colour)
{
    // Alpha is dropped. Pure red in 565 is 31 << 11, or 0xF800.
    const auto pack = [&](uint32_t uRedBlueBits, uint32_t uGreenBits) {
        return Normalise(colour[kRed], 0, uRedBlueBits) << (uGreenBits + uRedBlueBits) |
               Normalise(colour[kGreen], 0, uGreenBits) << uRedBlueBits | Normalise(colour[kBlue], 0, uRedBlueBits);
    };
    switch (eType) {
    case CL_UNORM_SHORT_565: return pack(5, 6);
    case CL_UNORM_SHORT_555: return pack(5, 5);
    case CL_UNORM_INT_101010: return pack(10, 10);
    default: return std::nullopt;
    }
}

} // namespace

// Reads 16 bytes without checking the span, so the caller must supply them all.
OCL_Texel OCL_PackFillColour(const cl_image_format& sFormat, std::span<const uint8_t> colourBytes)
{
    auto colour = LoadUnaligned<Colour>(colourBytes.data());
    OCL_Texel texel{};
    if (const std::optional<uint32_t> uWord = PackIntoWord(sFormat.image_channel_data_type, colour)) {
        StoreUnaligned(texel.data(), *uWord);
        return texel;
    }

    // Every other supported order holds the first channels of RGBA, and the caller takes only the element's bytes.
    if (sFormat.image_channel_order == CL_sRGBA)
        std::transform(&colour[kRed], &colour[kAlpha], &colour[kRed], LinearToSRGB);
    if (sFormat.image_channel_order == CL_BGRA)
        std::swap(colour[kRed], colour[kBlue]);

    const uint32_t uChannelSize = OCL_GetImageChannelSize(sFormat.image_channel_data_type);
    for (size_t i = 0; i < colour.size(); ++i) {
        const uint32_t uValue = ConvertChannel(sFormat.image_channel_data_type, colour[i]);
        // Copies the low bytes, which relies on a little-endian CPU. Half floats land at offsets
        // 0, 2, 4 and 6.
        std::memcpy(&texel[i * uChannelSize], &uValue, uChannelSize);
    }
    return texel;
}
