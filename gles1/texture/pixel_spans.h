// Clips and orients a rectangle of a colour buffer, and converts it row by row. Nothing here has state or takes a lock.
#pragma once

#include <optional>
#include <utility>

#include "gles1/texture/texel_kernels.h"
#include "platform/drawable_params.h"

// In GL's window coordinates; it may reach beyond the surface.
struct ReadRect {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t uWidth = 0;
    uint32_t uHeight = 0;

    bool IsEmpty() const { return uWidth == 0 || uHeight == 0; }
};

// The visible part of a ReadRect, and the row of it that is being converted.
struct PixelSpan {
    uint32_t uWidth = 0;
    uint32_t uHeight = 0;
    uint32_t uSkipX = 0; // destination pixels and rows that lie left of and below the surface
    uint32_t uSkipY = 0;
    ptrdiff_t iFirstPixel = 0; // this and the steps are bytes of the surface
    ptrdiff_t iPixelStep = 0;
    ptrdiff_t iRowStep = 0;
    const uint8_t* pSource = nullptr;
    uint8_t* pDest = nullptr;
    CopyTrace sTrace;
};

using PixelSpanFunc = void (*)(const PixelSpan& sSpan);

// Where the visible part goes.
struct SpanDest {
    uint8_t* pFirst = nullptr;
    size_t uPitch = 0;
    CopyTrace sTrace;
};

// Null when there is no converter for the pair.
PixelSpanFunc FindSpanConverter(PixelFormat eSurfaceFormat, PixelFormat eDestFormat);

// Nothing when no pixel of the rectangle lies on the surface.
std::optional<PixelSpan> SetupReadRectangle(const DrawableParams& sSurface, const ReadRect& sRect);

// The bytes of the surface that the span reads, as offsets from the surface's first byte: [first, end).
std::pair<ptrdiff_t, ptrdiff_t> ReadExtent(const PixelSpan& sSpan, uint32_t uBytesPerPixel);

void ConvertReadRectangle(PixelSpan sSpan, PixelSpanFunc pfnConvert, const uint8_t* pSurface, const SpanDest& sDest);
