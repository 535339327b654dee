/*
 * Builds and patches the packed words that describe an image to the hardware. MakeImageWords
 * produces the format and size, and the setters then overwrite single fields in place: word 1
 * takes the address and page alignment, word 3 the compression class.
 */
#include "gles1/texture/image_words.h"

#include "common/services/log.h"
#include "common/texlayout/texture_words.h"
#include "gles1/texture/image_record.h"

std::optional<hw::ImageWords> MakeImageWords(PixelFormat eFormat, TextureSize sSize)
{
    TextureStateWords sWords;
    if (!PackTextureStateWords({.ePixelFormat = eFormat}, sWords))
        return std::nullopt;
    // The extent is ORed in, so the packed state must have left those bits zero.
    sWords.auWord[0] |= hw::ImageExtent(sSize.uWidth, sSize.uHeight);
    return sWords.auWord;
}

void SetStateWordAddress(uint64_t uDevAddr, uint64_t& uWord)
{
    hw::ImageWord1::Address.Set(uWord, hw::PackImageAddress(uDevAddr));
}

void SetTextureStateWordAddress(TextureObject& sTexture)
{
    hw::ImageWords& auWords = sTexture.auImageWords;
    SetStateWordAddress(sTexture.psImageTarget ? ReadImageStorage(*sTexture.psImageTarget).uDevAddr
                                               : sTexture.psMemory->uDevVAddr,
                        auWords[1]);

    // In a strided image that bit belongs to the stride.
    if (hw::ImageWord0::Type.Get<hw::ImageType>(auWords[0]) != hw::ImageType::Strided)
        hw::ImageWord1::PageAlignedLayers.Set(auWords[1], sTexture.eFaceAlignment == LevelAlignment::Page);
}

bool SetImageWordsFBCDC(uint32_t uFBCMode, hw::ImageWords& auWords)
{
    // The class is stored before the mode is tested, so word 3 has changed even when the result is
    // false.
    hw::ImageWord3::Compression.Set(auWords[3], GetFBCModeClass(uFBCMode));
    if (uFBCMode <= kLastFBCMode)
        return true;
    NJ_ERROR("SetImageWordsFBCDC: Unknown FBCDC compression mode");
    return false;
}
