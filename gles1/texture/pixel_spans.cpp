/*
 * Reads a rectangle of a surface whose rows may be flipped or rotated in memory, and writes it as
 * packed rows in another format. FindSpanConverter picks a row function from a table by format
 * pair, SetupReadRectangle clips the rectangle and turns the orientation into signed byte steps,
 * and ConvertReadRectangle calls the row function for each visible row. The PixelSpan carries the
 * geometry and the current row's pointers between them.
 */
#include "gles1/texture/pixel_spans.h"

#include <algorithm>

#include "common/services/arithmetic.h"
#include "common/services/host_memory.h"
#include "common/texlayout/numeric.h"
#include "common/texlayout/pixel_formats.h"

namespace {

using enum PixelFormat;

// The orientation may demand walking the source backwards or a memory row at a time, so the step
// and the index are signed. The destination is packed and must not overlap the source.
template <uint32_t SourceBytes, uint32_t DestBytes, typename Convert>
void ForEachPixel(const PixelSpan& sSpan, Convert convert)
{
    const uint8_t* __restrict pSource = sSpan.pSource;
    uint8_t* __restrict pDest = sSpan.pDest;
    const ptrdiff_t iWidth = sSpan.uWidth;
    const auto Run = [&](ptrdiff_t iStep) {
        for (ptrdiff_t x = 0; x < iWidth; ++x)
            convert(pSource + x * iStep, pDest + x * DestBytes);
    };

    // With a constant step the compiler can vectorise the usual, unrotated case.
    if (sSpan.iPixelStep == SourceBytes)
        Run(SourceBytes);
    else
        Run(sSpan.iPixelStep);
}

template <uint32_t Bytes>
void CopySpan(const PixelSpan& sSpan)
{
    // Pixels that follow each other in memory go as one block. Any other step, a negative one
    // included, needs a copy for each pixel.
    if (sSpan.iPixelStep == Bytes)
        sSpan.sTrace.Copy(sSpan.pDest, sSpan.pSource, size_t{sSpan.uWidth} * Bytes);
    else
        ForEachPixel<Bytes, Bytes>(sSpan, [](const uint8_t* pFrom, uint8_t* pTo) { std::memcpy(pTo, pFrom, Bytes); });
}

template <PixelFormat From, PixelFormat To>
void ConvertSpan(const PixelSpan& sSpan)
{
    using Conversion = TexelConversion<From, To>;
    ForEachPixel<Conversion::kFrom.uBytes, Conversion::kTo.uBytes>(
        sSpan, [](const uint8_t* pFrom, uint8_t* pTo) { Conversion::Convert(pFrom, pTo); });
}

// The one narrowing that is no truncation: any alpha but 0 sets the bit.
void SpanARGB4444ToARGB1555(const PixelSpan& sSpan)
{
    using Conversion = TexelConversion<B4G4R4A4, B5G5R5A1>;
    ForEachPixel<2, 2>(sSpan, [](const uint8_t* pFrom, uint8_t* pTo) {
        const uint32_t uPixel = LoadTexel<2>(pFrom);
        // Alpha 1 of 15 has a clear top bit, so truncation alone would give 0, and the OR sets the
        // bit. From 8 up it is set already and the OR changes nothing.
        const uint32_t uAlpha = uPixel & Conversion::kFrom.sAlpha.Mask() ? Conversion::kTo.sAlpha.Mask() : 0;
        StoreTexel<2>(pTo, Conversion::Convert(uPixel) | uAlpha);
    });
}

void SpanRGBA16FToRGBA8(const PixelSpan& sSpan)
{
    ForEachPixel<8, 4>(sSpan, [](const uint8_t* pFrom, uint8_t* pTo) {
        for (const uint16_t uHalf : LoadUnaligned<std::array<uint16_t, 4>>(pFrom)) {
            // Truncates after scaling: 0.5 gives 127.5 and so 127. Negative values and NaN fail
            // the test below and become 0. The upper bound comes before the cast, because
            // converting a float that does not fit is undefined.
            const float fValue = HalfToFloat(uHalf) * UINT8_MAX;
            *pTo++ = fValue > 0 ? static_cast<uint8_t>(std::min<float>(fValue, UINT8_MAX)) : 0;
        }
    });
}

// These names give packed channels from the top bit down, as GL does; a PixelFormat gives them from the lowest bit up.
constexpr auto SpanCopy16 = CopySpan<2>;
constexpr auto SpanCopy32 = CopySpan<4>;
constexpr auto SpanSwapRB32 = ConvertSpan<RGBA8, BGRA8>;
// Exchanging bytes 0 and 2 is its own inverse, so this serves both directions. Naming the source
// BGRX8 keeps its fourth byte from counting as alpha, also where the surface is RGBA8 or BGRA8.
constexpr auto SpanSwapRBOpaque = ConvertSpan<BGRX8, RGBA8>;
constexpr auto SpanSwapRB24Opaque = ConvertSpan<BGR8, RGBA8>;
constexpr auto SpanSetA32 = ConvertSpan<RGBX8, RGBA8>;
constexpr auto SpanBytes012OpaqueA = ConvertSpan<RGBX8, RGBA8>;
constexpr auto SpanBytes012ToRGB8 = ConvertSpan<RGBX8, RGB8>;
constexpr auto SpanBytes210ToRGB8 = ConvertSpan<BGRX8, RGB8>;
// Luminance is taken from red alone, which is byte 0 here and byte 2 in BGRA order.
constexpr auto SpanByte0ToL8 = ConvertSpan<RGBX8, L8>;
constexpr auto SpanByte2ToL8 = ConvertSpan<BGRX8, L8>;
constexpr auto SpanByte3ToA8 = ConvertSpan<RGBA8, A8>;
constexpr auto SpanBytes03ToLA8 = ConvertSpan<RGBA8, LA8>;
constexpr auto SpanBytes23ToLA8 = ConvertSpan<BGRA8, LA8>;
constexpr auto SpanARGB8ToRGBA8 = ConvertSpan<ARGB8, RGBA8>;
constexpr auto SpanABGR8ToRGBA8 = ConvertSpan<ABGR8, RGBA8>;
constexpr auto SpanRGB10A2ToRGBA8 = ConvertSpan<RGB10A2, RGBA8>;
constexpr auto SpanRGBA8ToARGB1555 = ConvertSpan<RGBA8, B5G5R5A1>;
constexpr auto SpanRGBA8ToARGB4444 = ConvertSpan<RGBA8, B4G4R4A4>;
constexpr auto SpanRGBA8To565 = ConvertSpan<RGBA8, B5G6R5>;
constexpr auto SpanBGRA8ToARGB1555 = ConvertSpan<BGRA8, B5G5R5A1>;
constexpr auto SpanBGRA8ToARGB4444 = ConvertSpan<BGRA8, B4G4R4A4>;
constexpr auto SpanBGRA8To565 = ConvertSpan<BGRA8, B5G6R5>;
constexpr auto Span565ToRGB8 = ConvertSpan<B5G6R5, RGB8>;
constexpr auto Span565ToRGBA8 = ConvertSpan<B5G6R5, RGBA8>;
constexpr auto Span565ToL8 = ConvertSpan<B5G6R5, L8>;
constexpr auto SpanARGB1555ToRGBA8 = ConvertSpan<B5G5R5A1, RGBA8>;
constexpr auto SpanARGB1555ToRGBX8 = ConvertSpan<B5G5R5A1, RGBX8>;
constexpr auto SpanARGB1555ToBGRA8 = ConvertSpan<B5G5R5A1, BGRA8>;
constexpr auto SpanARGB1555ToRGB8 = ConvertSpan<B5G5R5A1, RGB8>;
constexpr auto SpanARGB1555To565 = ConvertSpan<B5G5R5A1, B5G6R5>;
constexpr auto SpanARGB1555ToARGB4444 = ConvertSpan<B5G5R5A1, B4G4R4A4>;
constexpr auto SpanARGB1555ToRGBA5551 = ConvertSpan<B5G5R5A1, A1B5G5R5>;
constexpr auto SpanARGB1555ToL8 = ConvertSpan<B5G5R5A1, L8>;
constexpr auto SpanARGB1555ToLA8 = ConvertSpan<B5G5R5A1, LA8>;
constexpr auto SpanARGB1555ToA8 = ConvertSpan<B5G5R5A1, A8>;
constexpr auto SpanARGB4444ToRGBA8 = ConvertSpan<B4G4R4A4, RGBA8>;
constexpr auto SpanARGB4444ToRGBX8 = ConvertSpan<B4G4R4A4, RGBX8>;
constexpr auto SpanARGB4444ToBGRA8 = ConvertSpan<B4G4R4A4, BGRA8>;
constexpr auto SpanARGB4444ToRGB8 = ConvertSpan<B4G4R4A4, RGB8>;
constexpr auto SpanARGB4444To565 = ConvertSpan<B4G4R4A4, B5G6R5>;
constexpr auto SpanARGB4444ToRGBA4444 = ConvertSpan<B4G4R4A4, A4B4G4R4>;
constexpr auto SpanARGB4444ToL8 = ConvertSpan<B4G4R4A4, L8>;
constexpr auto SpanARGB4444ToLA8 = ConvertSpan<B4G4R4A4, LA8>;
constexpr auto SpanARGB4444ToA8 = ConvertSpan<B4G4R4A4, A8>;
constexpr auto SpanRGB8ToRGBA8 = ConvertSpan<RGB8, RGBA8>;

struct SpanRow {
    PixelFormat eSurfaceFormat;
    PixelFormat eDestFormat;
    PixelSpanFunc pfnConvert;
};

// The surface format comes first, so the two directions of a pair are separate rows. Equal formats
// are a plain copy except for RGBX8 and BGRX8, which go through a conversion because their fourth
// byte holds no alpha. glReadPixels answers a pair without a row with GL_INVALID_OPERATION.
constexpr SpanRow kSpanConverters[] = {
    {RGBA8, RGBA8, SpanCopy32},
    {RGBA8, BGRA8, SpanSwapRB32},
    {RGBA8, RGBX8, SpanBytes012OpaqueA},
    {RGBA8, BGRX8, SpanSwapRBOpaque},
    {RGBA8, RGB8, SpanBytes012ToRGB8},
    {RGBA8, B5G6R5, SpanRGBA8To565},
    {RGBA8, B5G5R5A1, SpanRGBA8ToARGB1555},
    {RGBA8, B4G4R4A4, SpanRGBA8ToARGB4444},
    {RGBA8, LA8, SpanBytes03ToLA8},
    {RGBA8, L8, SpanByte0ToL8},
    {RGBA8, A8, SpanByte3ToA8},

    {BGRA8, BGRA8, SpanCopy32},
    {BGRA8, RGBA8, SpanSwapRB32},
    {BGRA8, RGBX8, SpanSwapRBOpaque},
    {BGRA8, BGRX8, SpanSetA32},
    {BGRA8, RGB8, SpanBytes210ToRGB8},
    {BGRA8, B5G6R5, SpanBGRA8To565},
    {BGRA8, B5G5R5A1, SpanBGRA8ToARGB1555},
    {BGRA8, B4G4R4A4, SpanBGRA8ToARGB4444},
    {BGRA8, LA8, SpanBytes23ToLA8},
    {BGRA8, L8, SpanByte2ToL8},
    {BGRA8, A8, SpanByte3ToA8},

    {RGBX8, RGBA8, SpanSetA32},
    {RGBX8, RGBX8, SpanBytes012OpaqueA},
    {RGBX8, BGRX8, SpanSwapRBOpaque},
    {RGBX8, RGB8, SpanBytes012ToRGB8},
    {RGBX8, B5G6R5, SpanRGBA8To565},
    {RGBX8, L8, SpanByte0ToL8},

    {BGRX8, RGBA8, SpanSwapRBOpaque},
    {BGRX8, RGBX8, SpanSwapRBOpaque},
    {BGRX8, BGRX8, SpanSetA32},
    {BGRX8, RGB8, SpanBytes210ToRGB8},
    {BGRX8, B5G6R5, SpanBGRA8To565},
    {BGRX8, L8, SpanByte2ToL8},

    {B5G5R5A1, B5G5R5A1, SpanCopy16},
    {B5G5R5A1, RGBA8, SpanARGB1555ToRGBA8},
    {B5G5R5A1, RGBX8, SpanARGB1555ToRGBX8},
    {B5G5R5A1, BGRA8, SpanARGB1555ToBGRA8},
    {B5G5R5A1, RGB8, SpanARGB1555ToRGB8},
    {B5G5R5A1, B5G6R5, SpanARGB1555To565},
    {B5G5R5A1, B4G4R4A4, SpanARGB1555ToARGB4444},
    {B5G5R5A1, A1B5G5R5, SpanARGB1555ToRGBA5551},
    {B5G5R5A1, LA8, SpanARGB1555ToLA8},
    {B5G5R5A1, L8, SpanARGB1555ToL8},
    {B5G5R5A1, A8, SpanARGB1555ToA8},

    {B4G4R4A4, B4G4R4A4, SpanCopy16},
    {B4G4R4A4, RGBA8, SpanARGB4444ToRGBA8},
    {B4G4R4A4, RGBX8, SpanARGB4444ToRGBX8},
    {B4G4R4A4, BGRA8, SpanARGB4444ToBGRA8},
    {B4G4R4A4, RGB8, SpanARGB4444ToRGB8},
    {B4G4R4A4, B5G6R5, SpanARGB4444To565},
    {B4G4R4A4, B5G5R5A1, SpanARGB4444ToARGB1555},
    {B4G4R4A4, A4B4G4R4, SpanARGB4444ToRGBA4444},
    {B4G4R4A4, LA8, SpanARGB4444ToLA8},
    {B4G4R4A4, L8, SpanARGB4444ToL8},
    {B4G4R4A4, A8, SpanARGB4444ToA8},

    {B5G6R5, B5G6R5, SpanCopy16},
    {B5G6R5, RGBA8, Span565ToRGBA8},
    {B5G6R5, RGBX8, Span565ToRGBA8},
    {B5G6R5, RGB8, Span565ToRGB8},
    {B5G6R5, L8, Span565ToL8},

    {RGBA16Float, RGBA8, SpanRGBA16FToRGBA8},
    {RGB10A2, RGBA8, SpanRGB10A2ToRGBA8},
    {ABGR8, RGBA8, SpanABGR8ToRGBA8},
    {ARGB8, RGBA8, SpanARGB8ToRGBA8},
    {BGR8, RGBA8, SpanSwapRB24Opaque},
    {RGB8, RGBA8, SpanRGB8ToRGBA8},
};

// The part of [iStart, iStart + uLength) that lies in [0, uLimit).
struct ClippedRange {
    // The initialisers rely on this order of the fields, as the other two use iFirst. Start -3 and
    // length 10 against a limit of 8 give first 0, length 7 and skipped 3.
    int64_t iFirst;
    int64_t iLength;
    int64_t iSkipped;

    // The sums are 64-bit, so a start near the top of int32_t cannot overflow. A range off the
    // surface gets a length of zero or less: start 10, length 5, limit 8 gives -2.
    ClippedRange(int64_t iStart, uint32_t uLength, uint32_t uLimit)
        : iFirst(std::max<int64_t>(iStart, 0)), iLength(std::min<int64_t>(iStart + uLength, uLimit) - iFirst),
          iSkipped(iFirst - iStart)
    {}
};

// Bytes from a pixel to its right-hand neighbour and to the one above it, in GL's window
// coordinates.
struct PixelSteps {
    ptrdiff_t iPixel;
    ptrdiff_t iRow;
};

PixelSteps GetPixelSteps(const DrawableParams& sSurface)
{
    const ptrdiff_t iPixel = GetPixelFormatFlags(sSurface.ePixelFormat).uBytesPerPixel;
    const ptrdiff_t iStride = sSurface.uStrideInBytes;
    // Turned by 90 or 270 degrees, a step to the right crosses a whole memory row and a step up
    // crosses one pixel. By default the top row comes first in memory, so going up goes back by a
    // stride.
    switch (sSurface.eOrientation) {
    case SurfaceOrientation::Rotated90: return {iStride, iPixel};
    case SurfaceOrientation::Rotated180: return {-iPixel, iStride};
    case SurfaceOrientation::Rotated270: return {-iStride, -iPixel};
    case SurfaceOrientation::BottomUp: return {iPixel, iStride};
    default: return {iPixel, -iStride};
    }
}

// An axis that runs backwards in memory has its last pixel first.
ptrdiff_t GetAxisOffset(int64_t iPosition, uint32_t uExtent, ptrdiff_t iStep)
{
    // With 8 pixels and a step of -4, position 0 gives (0 + 1 - 8) * -4 = 28, the last pixel in
    // memory, and position 7 gives 0.
    return (iStep < 0 ? iPosition + 1 - uExtent : iPosition) * iStep;
}

} // namespace

PixelSpanFunc FindSpanConverter(PixelFormat eSurfaceFormat, PixelFormat eDestFormat)
{
    for (const SpanRow& sRow : kSpanConverters) {
        if (sRow.eSurfaceFormat == eSurfaceFormat && sRow.eDestFormat == eDestFormat)
            return sRow.pfnConvert;
    }
    return nullptr;
}

std::optional<PixelSpan> SetupReadRectangle(const DrawableParams& sSurface, const ReadRect& sRect)
{
    const ClippedRange sColumns(sRect.x, sRect.uWidth, sSurface.uWidth);
    const ClippedRange sRows(sRect.y, sRect.uHeight, sSurface.uHeight);
    // Tested before the casts below, which would turn a negative length into a huge one.
    if (sColumns.iLength <= 0 || sRows.iLength <= 0)
        return std::nullopt;

    const PixelSteps sSteps = GetPixelSteps(sSurface);
    // The row pointers and the trace stay empty until ConvertReadRectangle fills them. On an 8x4
    // surface of 4-byte pixels with a stride of 32, in the default orientation, position 0, 0
    // starts at (0 + 1 - 4) * -32 = 96, the last row in memory.
    return PixelSpan{
        .uWidth = static_cast<uint32_t>(sColumns.iLength),
        .uHeight = static_cast<uint32_t>(sRows.iLength),
        .uSkipX = static_cast<uint32_t>(sColumns.iSkipped),
        .uSkipY = static_cast<uint32_t>(sRows.iSkipped),
        .iFirstPixel = GetAxisOffset(sColumns.iFirst, sSurface.uWidth, sSteps.iPixel) +
                       GetAxisOffset(sRows.iFirst, sSurface.uHeight, sSteps.iRow),
        .iPixelStep = sSteps.iPixel,
        .iRowStep = sSteps.iRow,
    };
}

// Expects at least one column and one row, as SetupReadRectangle ensures; a size of 0 would wrap
// in the subtractions.
std::pair<ptrdiff_t, ptrdiff_t> ReadExtent(const PixelSpan& sSpan, uint32_t uBytesPerPixel)
{
    const ptrdiff_t iLastColumn = ptrdiff_t{sSpan.uWidth - 1} * sSpan.iPixelStep;
    const ptrdiff_t iLastRow = ptrdiff_t{sSpan.uHeight - 1} * sSpan.iRowStep;
    // A negative step lowers the start and a positive one raises the end. 4x3 pixels from offset
    // 96 with steps of 4 and -32 reach from 32 up to 96 + 12 + 4 = 112.
    return {sSpan.iFirstPixel + std::min<ptrdiff_t>(iLastColumn, 0) + std::min<ptrdiff_t>(iLastRow, 0),
            sSpan.iFirstPixel + std::max<ptrdiff_t>(iLastColumn, 0) + std::max<ptrdiff_t>(iLastRow, 0) +
                uBytesPerPixel};
}

// The span is a copy, so its row pointers can change here without touching the caller's. uSkipX
// and uSkipY are not applied: pFirst has to include them already, as glReadPixels arranges. Row 0
// is the lowest visible one, and destination pixels off the surface are not written.
void ConvertReadRectangle(PixelSpan sSpan, PixelSpanFunc pfnConvert, const uint8_t* pSurface, const SpanDest& sDest)
{
    sSpan.sTrace = sDest.sTrace;
    for (uint32_t y = 0; y < sSpan.uHeight; ++y) {
        sSpan.pSource = pSurface + (sSpan.iFirstPixel + y * sSpan.iRowStep);
        sSpan.pDest = sDest.pFirst + y * sDest.uPitch;
        pfnConvert(sSpan);
    }
}
