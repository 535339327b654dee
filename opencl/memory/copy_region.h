// The description of one transfer, shared by the enqueues, the recordings of command buffers, and every path that
// moves the bytes. It holds no references: its command does.
#pragma once

#include <array>
#include <span>

#include "opencl/memory/mem_object.h"

inline constexpr size_t kMaxFillPatternSize = 128;
inline constexpr size_t kFillColourSize = 16;

// An image, a buffer or, without an object, host memory.
struct OCL_TransferSide {
    static OCL_TransferSide Image(OCL_MemObject& sImage, const OCL_ImagePosition& sPosition)
    {
        return {.psObject = &sImage, .sPosition = sPosition};
    }

    OCL_MemObject* psObject = nullptr;
    uint8_t* pvHost = nullptr;
    OCL_ImagePosition sPosition; // in a buffer or host memory, x counts bytes
    uint64_t uRowPitch = 0;      // an image has its own pitches
    uint64_t uSlicePitch = 0;

    // Of the first byte, in a buffer or host memory.
    uint64_t ByteOffset() const { return sPosition.x + sPosition.y * uRowPitch + sPosition.uSlice * uSlicePitch; }
};

struct OCL_CopyRegion {
    bool IsFill() const { return uPatternSize != 0; }
    std::span<const uint8_t> Pattern() const { return {auPattern.data(), uPatternSize}; }

    // Either of the images that take part, or null.
    const OCL_ImageData* Image() const
    {
        for (const OCL_MemObject* psObject : {sDest.psObject, sSource.psObject}) {
            if (psObject && psObject->psImage)
                return psObject->psImage.get();
        }
        return nullptr;
    }

    OCL_TransferSide sSource; // unused by a fill
    OCL_TransferSide sDest;
    OCL_Extent sExtent; // its width counts texels when either side is an image, and else bytes

    std::array<uint8_t, kMaxFillPatternSize> auPattern{}; // or the colour of an image fill
    size_t uPatternSize = 0;
};

struct OCL_MipmapRegion {
    OCL_MemObject* psSource = nullptr; // each is the image's shadow when that is newer
    OCL_MemObject* psDest = nullptr;
    cl_uint eFilter = CL_MIPMAP_FILTER_ANY_QAV;
    uint64_t uFirstSlice = 0;
    uint64_t uSliceCount = 1; // of an array
    uint64_t uFirstLevel = 0;
    uint64_t uLastLevel = 0;
    bool bCopyFirst = false; // level 0 comes from another image
};
