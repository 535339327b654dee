// Where an EGL image's texels lie. The context of the image's GL source stores it when it describes the source and
// when the source's storage changes, while contexts of any share group read it to use the image, so it is written and
// read only under the image-record lock, which no one holds while taking another lock. Readers take a copy. The rest
// of the record is written before EGL hands the image out, and then stays as it is.
#pragma once

#include "platform/egl_image.h"

struct ImageStorage {
    ZOLSRVMemInfo* psMemory = nullptr;
    uint32_t uByteOffset = 0;
    uint64_t uDevAddr = 0; // includes uByteOffset
    uint32_t uChunkCount = 0;
    uint32_t uChunkBytes = 0;

    bool operator==(const ImageStorage&) const = default;
};

ImageStorage ReadImageStorage(const EGLImageSourceInfo& sImage);

// Stores only a change: the support library and other client libraries read the record without this lock, and the
// storage of a source stays where it is for as long as it is the source.
void WriteImageStorage(EGLImageSourceInfo& sImage, const ImageStorage& sStorage);
