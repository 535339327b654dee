/*
 * Works out where the texels of an image lie. It converts the API's origins and regions into
 * positions and extents, and adds up level, slice, row and texel offsets to one byte offset in
 * linear storage. A mip chain lies within a layer, its levels one after the other from the largest
 * down. The functions read the image's fields, change nothing and check no ranges.
 */
#include "opencl/memory/image_data.h"

#include <algorithm>
#include <bit>

#include "common/services/arithmetic.h"
#include "opencl/memory/window_system_image.h"

namespace {

constexpr uint64_t kBlockSide = 4;

uint64_t LevelSide(uint64_t uSide, uint64_t uLevel)
{
    return std::max<uint64_t>(uSide >> uLevel, 1);
}

// The least that a level takes up in a mip chain.
OCL_Extent GetMinimumBlock(const OCL_ImageData& sImage)
{
    if (sImage.eType == CL_MEM_OBJECT_IMAGE3D)
        return {kBlockSide, kBlockSide, kBlockSide};
    if (sImage.uElementSize % 2 == 0)
        return {};
    // With 1-byte texels the last level thus takes up 4 bytes instead of 1.
    return OCL_ImageTypeHasRows(sImage.eType) ? OCL_Extent{.uHeight = kBlockSide} : OCL_Extent{.uWidth = kBlockSide};
}

// The component of an origin that follows the image's own dimensions.
size_t GetLevelComponent(cl_mem_object_type eType)
{
    // The conditions add 0 or 1 each: the result is 1 for a 1D image, 2 for a 2D image or a 1D
    // array, 3 for a 2D array or a volume.
    return 1 + OCL_ImageTypeHasRows(eType) + OCL_ImageTypeHasSlices(eType);
}

template <typename Triple>
Triple FromComponents(cl_mem_object_type eType, const size_t* puValues)
{
    // A 1D array carries its layer in the second component, so that one moves to the slice and the
    // third takes the place of the row.
    if (eType == CL_MEM_OBJECT_IMAGE1D_ARRAY)
        return {puValues[0], puValues[2], puValues[1]};
    return {puValues[0], puValues[1], puValues[2]};
}

} // namespace

// Defined here, with window_system_image.h included, because the unique_ptr member needs the
// complete type to delete it.
OCL_ImageData::OCL_ImageData() = default;
OCL_ImageData::~OCL_ImageData() = default;

uint64_t OCL_GetOriginMipLevel(const OCL_ImageData& sImage, const size_t* puOrigin)
{
    // For a mipmapped volume or 2D array this reads a fourth component, which the caller's array
    // must have.
    return sImage.uMipLevels > 1 ? puOrigin[GetLevelComponent(sImage.eType)] : 0;
}

OCL_ImagePosition OCL_GetImagePosition(const OCL_ImageData& sImage, const size_t* puOrigin)
{
    size_t auCoordinates[] = {puOrigin[0], puOrigin[1], puOrigin[2]};
    // Cleared so that the level is not taken for a coordinate: the origin {8, 4, 2} of a mipmapped
    // 2D image is texel (8, 4) of level 2, in slice 0.
    if (const size_t uComponent = GetLevelComponent(sImage.eType); sImage.uMipLevels > 1 && uComponent < 3)
        auCoordinates[uComponent] = 0;

    auto sPosition = FromComponents<OCL_ImagePosition>(sImage.eType, auCoordinates);
    sPosition.uLevel = OCL_GetOriginMipLevel(sImage, puOrigin);
    return sPosition;
}

OCL_Extent OCL_GetImageExtent(const OCL_ImageData& sImage, const size_t* puRegion)
{
    return FromComponents<OCL_Extent>(sImage.eType, puRegion);
}

OCL_Extent OCL_GetImageLevelExtent(const OCL_ImageData& sImage, uint64_t uLevel)
{
    // The layers of an array do not shrink from level to level, unlike the depth of a volume.
    return {LevelSide(sImage.uWidth, uLevel), LevelSide(sImage.uHeight, uLevel),
            sImage.uArraySize ? sImage.uArraySize : LevelSide(sImage.uDepth, uLevel)};
}

OCL_Extent OCL_GetTwiddledLevelExtent(const OCL_ImageData& sImage, uint64_t uLevel)
{
    const OCL_Extent sLevel = OCL_GetImageLevelExtent(sImage, uLevel);
    if (sImage.eType != CL_MEM_OBJECT_IMAGE3D)
        return {std::bit_ceil(sLevel.uWidth), std::bit_ceil(sLevel.uHeight), sLevel.uSlices};

    const auto cover = [](uint64_t uSide) { return std::max(std::bit_ceil(uSide), kBlockSide); };
    return {cover(sLevel.uWidth), cover(sLevel.uHeight), cover(sLevel.uSlices)};
}

uint64_t OCL_GetImageRowPitch(const OCL_ImageData& sImage, uint64_t uLevel)
{
    if (uLevel == 0 && sImage.uRowPitch)
        return sImage.uRowPitch;
    const uint64_t uRowBytes = LevelSide(sImage.uWidth, uLevel) * sImage.uElementSize;
    return sImage.psBuffer ? AlignUp(uRowBytes, kImagePitchAlignment) : uRowBytes;
}

uint64_t OCL_GetImageSlicePitch(const OCL_ImageData& sImage, PitchSide eSide, uint64_t uLevel)
{
    if (OCL_IsImageArrayType(sImage.eType))
        return sImage.psBuffer || (eSide == PitchSide::Host && uLevel == 0) ? sImage.uSlicePitch
                                                                            : sImage.uPaddedSlicePitch;
    if (sImage.eType != CL_MEM_OBJECT_IMAGE3D)
        return 0;
    return uLevel == 0 ? sImage.uSlicePitch : OCL_GetImageRowPitch(sImage, uLevel) * LevelSide(sImage.uHeight, uLevel);
}

uint64_t OCL_GetMipLevelOffset(const OCL_ImageData& sImage, uint64_t uLevel)
{
    const OCL_Extent sBlock = GetMinimumBlock(sImage);
    uint64_t uTexels = 0;
    for (uint64_t uBelow = 0; uBelow < uLevel; ++uBelow) {
        const auto side = [&](uint64_t uSide, uint64_t uLeast) {
            // The side is rounded up before it is halved, so 5 gives 8, 4, 2, 1. The depth of an
            // array is 1, which makes the offset one within a layer. For 256 x 256 texels of 4
            // bytes, level 2 starts at (65536 + 16384) * 4 = 327680.
            return std::max(std::bit_ceil(uSide) >> uBelow, uLeast);
        };
        uTexels += side(sImage.uWidth, sBlock.uWidth) * side(sImage.uHeight, sBlock.uHeight) *
                   side(sImage.uDepth, sBlock.uSlices);
    }
    return uTexels * sImage.uElementSize;
}

uint64_t OCL_GetTexelOffset(const OCL_ImageData& sImage, PitchSide eSide, const OCL_ImagePosition& sPosition)
{
    return OCL_GetMipLevelOffset(sImage, sPosition.uLevel) + sPosition.x * sImage.uElementSize +
           sPosition.y * OCL_GetImageRowPitch(sImage, sPosition.uLevel) +
           sPosition.uSlice * OCL_GetImageSlicePitch(sImage, eSide, sPosition.uLevel);
}

OCL_ChromaRows OCL_GetChromaRows(const OCL_ImageData& sImage, const OCL_Extent& sLuma)
{
    const uint64_t uRowBytes = sLuma.uWidth * sImage.uElementSize;
    // For 640 x 480 texels of one byte, YV12 gives 480 rows of 320 bytes, and NV21 gives 240 rows
    // of 640.
    if (sImage.sFormat.image_channel_order == CL_YV12_QAV)
        return {sLuma.uHeight / 2 * 2, DivCeil(uRowBytes, 2), 2};
    return {sLuma.uHeight / 2, uRowBytes, 1};
}

uint32_t OCL_GetMipChainLength(uint64_t uWidth, uint64_t uHeight, uint64_t uDepth)
{
    // The largest side decides: 100 rounds up to 128 and gives 8 levels, and 32768 just reaches
    // the limit of 16.
    return std::min(CeilLog2(std::max({uWidth, uHeight, uDepth})) + 1, kMaxImageMipLevels);
}

uint64_t OCL_GetImageSize(const cl_image_desc& sDesc, const cl_image_format& sFormat, uint64_t uElementSize)
{
    // A field of 0 counts as 1. At the default pitch, 100 x 50 texels of 4 bytes need 512 * 50 =
    // 25600 bytes, and 28672 for each layer of an array.
    const auto count = [](size_t uValue) { return std::max<uint64_t>(uValue, 1); };
    uint64_t uSize = uElementSize * count(sDesc.image_width);
    if (OCL_ImageTypeHasRows(sDesc.image_type)) {
        const uint64_t uHeight = count(sDesc.image_height);
        const uint64_t uRows = uHeight + (OCL_IsPlanarYUV(sFormat) ? DivCeil(uHeight, 2) : 0);
        uSize = (sDesc.image_row_pitch ? sDesc.image_row_pitch : AlignUp(uSize, kImagePitchAlignment)) * uRows;
    }
    if (OCL_IsImageArrayType(sDesc.image_type))
        return AlignUp(uSize, kImageArraySliceAlignment) * count(sDesc.image_array_size);
    return sDesc.image_type == CL_MEM_OBJECT_IMAGE3D ? uSize * count(sDesc.image_depth) : uSize;
}
