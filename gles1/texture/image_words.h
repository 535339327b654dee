// Writers of the fields of image state words that the texture code owns.
#pragma once

#include <optional>

#include "gles1/texture/storage_layout.h"

// The format and size fields; nothing when the sampler cannot read the format.
std::optional<hw::ImageWords> MakeImageWords(PixelFormat eFormat, TextureSize sSize);

void SetStateWordAddress(uint64_t uDevAddr, uint64_t& uWord);

// Writes the address and the face alignment of the texture's memory, or of its image target, into its word 1.
void SetTextureStateWordAddress(TextureObject& sTexture);

// False for an unknown mode.
bool SetImageWordsFBCDC(uint32_t uFBCMode, hw::ImageWords& auWords);
