// The description of an EGL image and the support library's calls on images. The support library owns each record and
// keeps it at one address for the image's life. It also owns the memory that a client library's source describes, and
// frees it with the image's last use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/flags.h"
#include "platform/services/types.h"
#include "platform/surface_layout.h"

enum class PixelFormat : uint32_t;

enum class EGLImageFlag : uint32_t {
    Compressed = 0x2, // also means that the image has sync objects
};
NJ_DECLARE_FLAGS(EGLImageFlag);

enum class EGLImageAccess : uint32_t {
    Read = 0x1,
    Write = 0x2,
};
NJ_DECLARE_FLAGS(EGLImageAccess);

struct EGLImageSyncObject {
    uint64_t hSync; // what a kick lists among its sync entries
};

struct EGLImageSourceInfo {
    uint32_t uWidth = 0;
    uint32_t uHeight = 0;
    uint32_t uLayerCount = 0;
    uint32_t uLayerIndex = 0;
    PixelFormat ePixelFormat{};
    uint32_t eGLFormat = 0;
    uint32_t uColourSpace = 0;    // YUV formats: 1 to 6
    uint32_t auRangeCode[2] = {}; // YUV formats: 2 to 4 mean narrow range
    uint32_t uFBCMode = 0;
    MemoryLayout eLayout = MemoryLayout::Linear;
    uint32_t uReserved44 = 0;
    uint32_t uStrideInBytes = 0;
    uint32_t uByteOffset = 0;         // of the image in psMemory
    uint64_t uDevAddr = 0;            // includes uByteOffset
    uint64_t auChromaDevAddr[2] = {}; // second and third plane; 0 stands for the previous plane's
    ZOLSRVMemInfo* psMemory = nullptr;
    // Set by a client library whose source holds more than psMemory on the image's behalf. After freeing psMemory, the
    // support library calls it once, on the thread that dropped the last use, and without a lock of its own held.
    void (*pfnReleaseSource)(void* pvSourceData) = nullptr;
    void* pvSourceData = nullptr;
    void* hImage = nullptr;
    uint32_t eEGLTarget = 0; // of an image made from a GL object
    uint32_t auReserved116[3] = {};
    uint32_t uLevel = 0; // of an image made from a texture
    uint32_t uReserved132 = 0;
    Flags<EGLImageFlag> uFlags;
    Flags<EGLImageAccess> uAccess;
    uint32_t uReserved144 = 0;
    uint32_t uYUVStrideInTexels = 0;
    EGLImageSyncObject* apsSyncObject[3] = {}; // the first null ends the list
    uint64_t auReserved176[3] = {};
    uint32_t uChunkCount = 0; // two or more chunks of whole pages make an importing texture page-aligned
    uint32_t uChunkBytes = 0;
    uint64_t uReserved208 = 0;
    uint64_t uFBCChromaDevAddr = 0;
};
static_assert(offsetof(EGLImageSourceInfo, ePixelFormat) == 16 && offsetof(EGLImageSourceInfo, uFBCMode) == 36);
static_assert(offsetof(EGLImageSourceInfo, uStrideInBytes) == 48 && offsetof(EGLImageSourceInfo, uDevAddr) == 56);
static_assert(offsetof(EGLImageSourceInfo, psMemory) == 80 && offsetof(EGLImageSourceInfo, hImage) == 104);
static_assert(offsetof(EGLImageSourceInfo, pfnReleaseSource) == 88 && offsetof(EGLImageSourceInfo, pvSourceData) == 96);
static_assert(offsetof(EGLImageSourceInfo, eEGLTarget) == 112 && offsetof(EGLImageSourceInfo, uLevel) == 128);
static_assert(offsetof(EGLImageSourceInfo, uFlags) == 136 && offsetof(EGLImageSourceInfo, uYUVStrideInTexels) == 148);
static_assert(offsetof(EGLImageSourceInfo, uChunkCount) == 200);
static_assert(offsetof(EGLImageSourceInfo, uFBCChromaDevAddr) == 216);

// What a client library answers when asked to describe one of its objects as an image.
enum class ImageSourceResult : uint32_t {
    Described = 0,
    BadFormat = 1,
    BadAccess = 4, // the object is already tied to an image or a surface, or cannot be shared
    BadParameter = 5,
    BadLevel = 6,
    OutOfMemory = 7,
};

enum class ImageLookupResult : uint32_t {
    Found = 0,
    BadImage = 1,
    Failed = 2,
};

extern "C" {
ImageLookupResult KEGLGetImageSource(void* pvEGLImage, EGLImageSourceInfo** ppsSource);

// Count one use of the image. Its GL source holds one without ever calling KEGLBindImage: the support library counts
// it before it asks the client library to describe the source, since another thread may end the link, and drop the
// use, as soon as the source is linked to the record.
void KEGLBindImage(void* hImage);
void KEGLUnbindImage(void* hImage);

// Non-zero on success. Gives the start of the image's memory, to which the caller adds uByteOffset.
int KEGLAcquireImageCPUMapping(void* hImage, void** ppvMemory);
void KEGLReleaseImageCPUMapping(void* hImage);
}
