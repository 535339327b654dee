// The compressed formats that GL accepts, the sizes of their images, and the kernels that put them into host copies.
#pragma once

#include "gles1/texture/level.h"

// The indices are one run without row padding. Of two in a byte, the high nibble comes first.
using PaletteDecodeFunc = void (*)(uint8_t* pDest, const uint8_t* pIndices, size_t uTexelCount,
                                   const uint8_t* pPalette);

// The entries of the palette are stored as they come, except that 24-bit ones gain a fourth byte.
struct PalettedFormat {
    GLenum eInternalFormat;
    PixelFormat eLevelFormat;
    uint32_t uIndexBits;
    uint32_t uPaletteBytes;
    PaletteDecodeFunc pfnDecode;

    uint64_t IndexBytes(TextureSize sSize) const;
};

// The blocks are stored as they come.
struct BlockFormat {
    LevelFormat sLevelFormat;
    uint32_t uMinBlocks; // client data is padded to at least this many rows and columns

    bool IsZOLTC() const { return sLevelFormat.eGLFormat != GL_ETC1_RGB8_OES; }
    uint64_t ImageBytes(TextureSize sSize) const;
    void CopyBlocks(uint8_t* pDest, const uint8_t* pSource, TextureSize sSize, const CopyTrace& sTrace) const;
};

// Null for an internal format of another kind.
const PalettedFormat* FindPalettedFormat(GLenum eInternalFormat);
const BlockFormat* FindBlockFormat(GLenum eInternalFormat);

// The paletted formats and ETC1, whose levels are only ever specified whole: no sub-image may replace a part of them.
bool IsWholeImageFormat(GLenum eInternalFormat);
