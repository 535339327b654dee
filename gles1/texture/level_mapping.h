// The CPU's view of a level where it is stored: in the texture's own memory, or in its image target.
#pragma once

#include "gles1/texture/image_record.h"
#include "gles1/texture/level.h"

// Tests false, after a message in the caller's name, when the level cannot be reached.
class StoredLevelMapping {
public:
    StoredLevelMapping(GLES1Context& gc, const TextureLevel& sLevel, const char* pszCaller);
    StoredLevelMapping(const StoredLevelMapping&) = delete;
    StoredLevelMapping& operator=(const StoredLevelMapping&) = delete;
    ~StoredLevelMapping();

    explicit operator bool() const { return m_pTexels != nullptr; }
    uint8_t* Texels() const { return m_pTexels; }

    // Only an image can be linear.
    bool IsLinear() const { return m_psImage && m_psImage->eLayout == MemoryLayout::Linear; }
    size_t Pitch() const { return m_psImage->uStrideInBytes; }

private:
    uint8_t* MapImage(const ImageStorage& sStorage);

    const EGLImageSourceInfo* m_psImage;
    CPUMapping m_mapping; // unused for an image that the support library maps
    uint8_t* m_pTexels = nullptr;
};

// Logs in the caller's name when the image is neither linear nor twiddled.
bool CheckImageLayout(const EGLImageSourceInfo& sImage, const char* pszCaller);
