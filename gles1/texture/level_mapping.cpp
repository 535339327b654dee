/*
 * Maps a stored level for the CPU, in the texture's own memory or in its image target, and undoes
 * the mapping on destruction. An image with a handle is mapped and released by the support
 * library; other memory is held by m_mapping, and the destructor tells the two apart by whether
 * m_mapping is set.
 */
#include "gles1/texture/level_mapping.h"

#include "common/services/log.h"
#include "gles1/texture/image_record.h"

StoredLevelMapping::StoredLevelMapping(GLES1Context& gc, const TextureLevel& sLevel, const char* pszCaller)
    : m_psImage(sLevel.psTexture->psImageTarget)
{
    const TextureObject& sTexture = *sLevel.psTexture;
    if (m_psImage) {
        // This exit logs but raises no GL error, unlike a failed mapping below.
        if (!CheckImageLayout(*m_psImage, pszCaller))
            return;
        const ImageStorage sStorage = ReadImageStorage(*m_psImage);
        if (uint8_t* const pMemory = MapImage(sStorage))
            m_pTexels = pMemory + sStorage.uByteOffset;
    } else if ((m_mapping = CPUMapping(*sTexture.psMemory))) {
        // Compressed storage begins with its headers. With 256 header bytes and a level offset of
        // 1024, the texels start at byte 1280.
        const uint32_t uHeaderBytes = sTexture.sFBC.uMode != kFBCModeNone ? sTexture.sFBC.uHeaderBytes : 0;
        m_pTexels = m_mapping.Get() + uHeaderBytes + GetLevelOffset(sTexture, sLevel.Face(), sLevel.MipLevel());
    }

    if (!m_pTexels)
        ReportMappingFailure(gc, pszCaller);
}

StoredLevelMapping::~StoredLevelMapping()
{
    if (m_pTexels && !m_mapping)
        KEGLReleaseImageCPUMapping(m_psImage->hImage);
}

uint8_t* StoredLevelMapping::MapImage(const ImageStorage& sStorage)
{
    if (!m_psImage->hImage) {
        m_mapping = CPUMapping(*sStorage.psMemory);
        return m_mapping.Get();
    }
    void* pvMemory = nullptr;
    return KEGLAcquireImageCPUMapping(m_psImage->hImage, &pvMemory) ? static_cast<uint8_t*>(pvMemory) : nullptr;
}

bool CheckImageLayout(const EGLImageSourceInfo& sImage, const char* pszCaller)
{
    if (sImage.eLayout == MemoryLayout::Linear || sImage.eLayout == MemoryLayout::Twiddled)
        return true;
    NJ_ERROR("%s: Unsupported memory layout(%d)", pszCaller, ToUnderlying(sImage.eLayout));
    return false;
}
