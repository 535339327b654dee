// The kernels that copy a rectangle of client texels into CPU-mapped texture memory. They allocate nothing and take
// no lock.
#pragma once

#include <cstddef>

#include "common/services/client_events.h"
#include "gles1/texture/texel_convert.h"

// Frames a CPU copy with the pair of tracking events.
struct CopyTrace {
    EventTracker sTracker;
    MemoryKind eKind = MemoryKind::Texture;

    void Begin() const { sTracker.Begin(eKind); }
    void End(size_t uBytes) const { sTracker.End(uBytes, eKind, TrackedAction::Copy); }

    void Copy(void* pvDest, const void* pvSource, size_t uBytes) const
    {
        Begin();
        std::memcpy(pvDest, pvSource, uBytes);
        End(uBytes);
    }
};

struct TexelRows {
    uint8_t* pDest = nullptr;
    size_t uDestPitch = 0;
    const uint8_t* pSource = nullptr;
    size_t uSourceStride = 0;
    uint32_t uWidth = 0;
    uint32_t uHeight = 0;
    CopyTrace sTrace;
};

using TexelConvertFunc = void (*)(const TexelRows& sRows);

void CopyTexelRows(const TexelRows& sRows, uint32_t uBytesPerTexel);

template <uint32_t Bytes>
void CopyTexels(const TexelRows& sRows)
{
    CopyTexelRows(sRows, Bytes);
}

template <PixelFormat From, PixelFormat To>
void ConvertTexels(const TexelRows& sRows)
{
    using Conversion = TexelConversion<From, To>;
    const size_t uWidth = sRows.uWidth;

    sRows.sTrace.Begin();
    for (size_t y = 0; y < sRows.uHeight; ++y) {
        const uint8_t* __restrict pSource = sRows.pSource + y * sRows.uSourceStride;
        uint8_t* __restrict pDest = sRows.pDest + y * sRows.uDestPitch;
        for (size_t x = 0; x < uWidth; ++x)
            Conversion::Convert(pSource + x * Conversion::kFrom.uBytes, pDest + x * Conversion::kTo.uBytes);
    }
    sRows.sTrace.End(uWidth * sRows.uHeight * Conversion::kTo.uBytes);
}

inline constexpr auto CopyTexels8 = CopyTexels<1>;
inline constexpr auto CopyTexels16 = CopyTexels<2>;
inline constexpr auto CopyTexels24 = CopyTexels<3>;
inline constexpr auto CopyTexels32 = CopyTexels<4>;

// These names give packed channels from the top bit down, as GL does; a PixelFormat gives them from the lowest bit up.
inline constexpr auto ConvertBGRA8ToARGB4444 = ConvertTexels<PixelFormat::BGRA8, PixelFormat::B4G4R4A4>;
inline constexpr auto ConvertRGBA8ToARGB4444 = ConvertTexels<PixelFormat::RGBA8, PixelFormat::B4G4R4A4>;
inline constexpr auto ConvertBGRA8ToARGB1555 = ConvertTexels<PixelFormat::BGRA8, PixelFormat::B5G5R5A1>;
inline constexpr auto ConvertRGBA8ToARGB1555 = ConvertTexels<PixelFormat::RGBA8, PixelFormat::B5G5R5A1>;
inline constexpr auto ConvertRGBA4444ToRGBA8 = ConvertTexels<PixelFormat::A4B4G4R4, PixelFormat::RGBA8>;
inline constexpr auto ConvertRGBA4444ToBGRA8 = ConvertTexels<PixelFormat::A4B4G4R4, PixelFormat::BGRA8>;
inline constexpr auto ConvertRGBA4444ToARGB1555 = ConvertTexels<PixelFormat::A4B4G4R4, PixelFormat::B5G5R5A1>;
inline constexpr auto ConvertRGBA4444ToARGB4444 = ConvertTexels<PixelFormat::A4B4G4R4, PixelFormat::B4G4R4A4>;
inline constexpr auto ConvertRGBA5551ToRGBA8 = ConvertTexels<PixelFormat::A1B5G5R5, PixelFormat::RGBA8>;
inline constexpr auto ConvertRGBA5551ToBGRA8 = ConvertTexels<PixelFormat::A1B5G5R5, PixelFormat::BGRA8>;
inline constexpr auto ConvertRGBA5551ToARGB4444 = ConvertTexels<PixelFormat::A1B5G5R5, PixelFormat::B4G4R4A4>;
inline constexpr auto ConvertRGBA5551ToARGB1555 = ConvertTexels<PixelFormat::A1B5G5R5, PixelFormat::B5G5R5A1>;
inline constexpr auto ConvertRGB565ToRGB8 = ConvertTexels<PixelFormat::B5G6R5, PixelFormat::RGB8>;
inline constexpr auto ConvertRGB565ToRGBX8 = ConvertTexels<PixelFormat::B5G6R5, PixelFormat::RGBX8>;
inline constexpr auto ConvertRGB8ToRGBX8 = ConvertTexels<PixelFormat::RGB8, PixelFormat::RGBX8>;
inline constexpr auto SwapTexelsRB32 = ConvertTexels<PixelFormat::RGBA8, PixelFormat::BGRA8>;

// The kernel that stores client texels of one layout in a level's format; null when GL has no such pair.
TexelConvertFunc FindTexelKernel(PixelFormat eClientLayout, PixelFormat eLevelFormat);
