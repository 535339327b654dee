#include "gles1/texture/texel_kernels.h"

namespace {

using enum PixelFormat;

struct KernelRow {
    PixelFormat eClientLayout;
    PixelFormat eLevelFormat;
    TexelConvertFunc pfnKernel;
};

constexpr KernelRow kKernels[] = {
    {RGBA8, RGBA8, CopyTexels32},
    {BGRA8, BGRA8, CopyTexels32},
    {RGB8, RGB8, CopyTexels24},
    {B5G6R5, B5G6R5, CopyTexels16},
    {LA8, LA8, CopyTexels16},
    {L8, L8, CopyTexels8},
    {A8, A8, CopyTexels8},
    {RGBA8, BGRA8, SwapTexelsRB32},
    {BGRA8, RGBA8, SwapTexelsRB32},
    {BGRA8, B4G4R4A4, ConvertBGRA8ToARGB4444},
    {RGBA8, B4G4R4A4, ConvertRGBA8ToARGB4444},
    {BGRA8, B5G5R5A1, ConvertBGRA8ToARGB1555},
    {RGBA8, B5G5R5A1, ConvertRGBA8ToARGB1555},
    {A4B4G4R4, RGBA8, ConvertRGBA4444ToRGBA8},
    {A4B4G4R4, BGRA8, ConvertRGBA4444ToBGRA8},
    {A4B4G4R4, B5G5R5A1, ConvertRGBA4444ToARGB1555},
    {A4B4G4R4, B4G4R4A4, ConvertRGBA4444ToARGB4444},
    {A1B5G5R5, RGBA8, ConvertRGBA5551ToRGBA8},
    {A1B5G5R5, BGRA8, ConvertRGBA5551ToBGRA8},
    {A1B5G5R5, B4G4R4A4, ConvertRGBA5551ToARGB4444},
    {A1B5G5R5, B5G5R5A1, ConvertRGBA5551ToARGB1555},
    {B5G6R5, RGB8, ConvertRGB565ToRGB8},
    {B5G6R5, RGBX8, ConvertRGB565ToRGBX8},
    {RGB8, RGBX8, ConvertRGB8ToRGBX8},
};

} // namespace

void CopyTexelRows(const TexelRows& sRows, uint32_t uBytesPerTexel)
{
    const size_t uRowBytes = size_t{sRows.uWidth} * uBytesPerTexel;
    if (uRowBytes == sRows.uSourceStride && uRowBytes == sRows.uDestPitch) {
        sRows.sTrace.Copy(sRows.pDest, sRows.pSource, uRowBytes * sRows.uHeight);
        return;
    }
    for (size_t y = 0; y < sRows.uHeight; ++y)
        sRows.sTrace.Copy(sRows.pDest + y * sRows.uDestPitch, sRows.pSource + y * sRows.uSourceStride, uRowBytes);
}

TexelConvertFunc FindTexelKernel(PixelFormat eClientLayout, PixelFormat eLevelFormat)
{
    for (const KernelRow& sRow : kKernels) {
        if (sRow.eClientLayout == eClientLayout && sRow.eLevelFormat == eLevelFormat)
            return sRow.pfnKernel;
    }
    return nullptr;
}
