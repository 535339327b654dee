#include "gles1/texture/image_record.h"

#include <mutex>

namespace {

// Images cross share groups, so no share group's lock can guard them.
constinit std::mutex g_imageRecordMutex;

ImageStorage StorageOf(const EGLImageSourceInfo& sImage)
{
    return {sImage.psMemory, sImage.uByteOffset, sImage.uDevAddr, sImage.uChunkCount, sImage.uChunkBytes};
}

} // namespace

ImageStorage ReadImageStorage(const EGLImageSourceInfo& sImage)
{
    const std::lock_guard lock(g_imageRecordMutex);
    return StorageOf(sImage);
}

void WriteImageStorage(EGLImageSourceInfo& sImage, const ImageStorage& sStorage)
{
    const std::lock_guard lock(g_imageRecordMutex);
    if (StorageOf(sImage) == sStorage)
        return;
    sImage.psMemory = sStorage.psMemory;
    sImage.uByteOffset = sStorage.uByteOffset;
    sImage.uDevAddr = sStorage.uDevAddr;
    sImage.uChunkCount = sStorage.uChunkCount;
    sImage.uChunkBytes = sStorage.uChunkBytes;
}
