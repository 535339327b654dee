// What an image has beyond a memory object, and where its texels lie. All of it is fixed at creation, except the two
// atomics.
#pragma once

#include <array>
#include <atomic>

#include "opencl/core/ref_count.h"
#include "opencl/memory/device_memory.h"
#include "platform/pixel_format.h"
#include "platform/surface_layout.h"

struct OCL_WindowSystemImage;

void OCL_DropReference(OCL_MemObject& sObject);

inline constexpr uint64_t kMaxImageSide = 32768;
inline constexpr uint64_t kMaxImageDepth = 2048; // and array size
inline constexpr uint64_t kMaxImageBufferWidth = 4194304;
inline constexpr uint32_t kMaxImageMipLevels = 16;
inline constexpr uint64_t kImagePitchAlignment = 256; // of an image made from a buffer
inline constexpr uint64_t kImageArraySliceAlignment = 4096;
// The device reports the alignment of the base address of an image in a buffer in texels.
inline constexpr uint64_t kImageBaseAlignmentInTexels = 256;

constexpr uint64_t OCL_GetImageBaseAlignment(uint64_t uElementSize)
{
    return uElementSize * kImageBaseAlignmentInTexels;
}

constexpr bool OCL_IsImageType(cl_mem_object_type eType)
{
    return eType >= CL_MEM_OBJECT_IMAGE2D && eType <= CL_MEM_OBJECT_IMAGE1D_BUFFER;
}

constexpr bool OCL_IsImageArrayType(cl_mem_object_type eType)
{
    return eType == CL_MEM_OBJECT_IMAGE1D_ARRAY || eType == CL_MEM_OBJECT_IMAGE2D_ARRAY;
}

constexpr bool OCL_ImageTypeHasRows(cl_mem_object_type eType)
{
    return eType == CL_MEM_OBJECT_IMAGE2D || eType == CL_MEM_OBJECT_IMAGE2D_ARRAY || eType == CL_MEM_OBJECT_IMAGE3D;
}

constexpr bool OCL_ImageTypeHasSlices(cl_mem_object_type eType)
{
    return OCL_IsImageArrayType(eType) || eType == CL_MEM_OBJECT_IMAGE3D;
}

// Its chroma rows follow the luma plane, half as many again.
constexpr bool OCL_IsPlanarYUV(const cl_image_format& sFormat)
{
    return sFormat.image_channel_order == CL_NV21_QAV || sFormat.image_channel_order == CL_YV12_QAV;
}

struct OCL_ImageData {
    OCL_ImageData();
    ~OCL_ImageData();

    bool IsPlanarYUV() const { return OCL_IsPlanarYUV(sFormat); }

    bool HasFormatOf(const OCL_ImageData& sOther) const
    {
        return sFormat.image_channel_order == sOther.sFormat.image_channel_order &&
               sFormat.image_channel_data_type == sOther.sFormat.image_channel_data_type;
    }

    uint32_t AllLevels() const { return (1u << uMipLevels) - 1; }

    cl_image_format sFormat{};
    cl_mem_object_type eType = 0;
    uint64_t uWidth = 1;
    uint64_t uHeight = 1;
    uint64_t uDepth = 1;
    uint64_t uArraySize = 0; // 0 unless it is an array
    uint64_t uRowPitch = 0;
    uint64_t uSlicePitch = 0;       // as the application's memory has it
    uint64_t uPaddedSlicePitch = 0; // of an array in device memory
    uint32_t uMipLevels = 1;
    uint32_t uNumSamples = 0;
    uint64_t uElementSize = 0;
    PixelFormat ePixelFormat{};
    MemoryLayout eLayout = MemoryLayout::Linear;
    cl_mem_properties eTiling = 0; // only answered to queries

    OCL_Ref<OCL_MemObject> psBuffer; // whose storage the image uses

    // Kernels use a twiddled copy of a volume or an array, and a copy with rows of whole texels of a plane on a buffer
    // whose rows are not. Bit L says that the copy of level L is the newer one; it changes when a command is enqueued,
    // not when it runs.
    OCL_Ref<OCL_MemObject> psShadow;
    std::atomic<uint32_t> uShadowNewerLevels = 0;

    OCL_DeviceMemInfo sTextureState;                       // the four words that an image argument points at
    std::unique_ptr<OCL_WindowSystemImage> psWindowSystem; // of an image made from an EGL image
    std::atomic<bool> bEGLAcquired = false;
};

// The layers of an array count as slices, whichever component of the API's origin and region carries them.
struct OCL_ImagePosition {
    uint64_t x = 0;
    uint64_t y = 0;
    uint64_t uSlice = 0;
    uint64_t uLevel = 0;
};

struct OCL_Extent {
    bool IsEmpty() const { return uWidth == 0 || uHeight == 0 || uSlices == 0; }
    friend bool operator==(const OCL_Extent&, const OCL_Extent&) = default;

    uint64_t uWidth = 1;
    uint64_t uHeight = 1;
    uint64_t uSlices = 1;
};

// An array's slices are padded in device memory, but not in the application's.
enum class PitchSide { Host, Device };

uint64_t OCL_GetOriginMipLevel(const OCL_ImageData& sImage, const size_t* puOrigin);
OCL_ImagePosition OCL_GetImagePosition(const OCL_ImageData& sImage, const size_t* puOrigin);
OCL_Extent OCL_GetImageExtent(const OCL_ImageData& sImage, const size_t* puRegion);
OCL_Extent OCL_GetImageLevelExtent(const OCL_ImageData& sImage, uint64_t uLevel);

// Of the linear layout. The slice pitch is 0 for a type without slices.
uint64_t OCL_GetImageRowPitch(const OCL_ImageData& sImage, uint64_t uLevel);
uint64_t OCL_GetImageSlicePitch(const OCL_ImageData& sImage, PitchSide eSide, uint64_t uLevel);
uint64_t OCL_GetMipLevelOffset(const OCL_ImageData& sImage, uint64_t uLevel);
uint64_t OCL_GetTexelOffset(const OCL_ImageData& sImage, PitchSide eSide, const OCL_ImagePosition& sPosition);

// The chroma of a planar image follows its luma rows, at a pitch of the row pitch / uPitchDivisor: NV21 as half as many
// rows again, of the same bytes; YV12 as two planes of half the rows each, at half the width and half the pitch, which
// is how the texture unit reads them.
struct OCL_ChromaRows {
    uint64_t uCount = 0;
    uint64_t uBytes = 0;
    uint64_t uPitchDivisor = 1;
};
OCL_ChromaRows OCL_GetChromaRows(const OCL_ImageData& sImage, const OCL_Extent& sLuma);

// A twiddled level covers its size rounded up to powers of two, and a volume at least one block of 4 x 4 x 4.
OCL_Extent OCL_GetTwiddledLevelExtent(const OCL_ImageData& sImage, uint64_t uLevel);

// How many levels the storage of a mipmapped image of this size provides.
uint32_t OCL_GetMipChainLength(uint64_t uWidth, uint64_t uHeight, uint64_t uDepth);

// The bytes that a buffer must hold for an image of this description, with its chroma planes; a pitch of 0 takes its
// default.
uint64_t OCL_GetImageSize(const cl_image_desc& sDesc, const cl_image_format& sFormat, uint64_t uElementSize);
