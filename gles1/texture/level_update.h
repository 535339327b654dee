// The steps that the calls which define or overwrite a level have in common, wherever its texels come from. The caller
// holds the share group's texture lock. Failures raise their GL error, and are logged in the caller's name.
#pragma once

#include "gles1/texture/level.h"

// Puts the texels of one call into a rectangle of a level.
class RectWriter {
public:
    RectWriter(const char* pszName, const LevelRect& sWhere) : pszCaller(pszName), sRect(sWhere) {}

    // pRect is the first texel of the rectangle.
    virtual void Write(uint8_t* pRect, size_t uPitch) const = 0;

    void WriteIntoLevel(const TextureLevel& sLevel, uint8_t* pLevel, size_t uPitch) const
    {
        Write(pLevel + sRect.y * uPitch + size_t{sRect.x} * BytesPerTexel(sLevel.ePixelFormat), uPitch);
    }

    const char* const pszCaller;
    const LevelRect sRect;

protected:
    ~RectWriter() = default;
};

// Ends the texture's tie to a surface or an image, as defining one of its levels does.
bool BeginRespecification(GLES1Context& gc, TextureLevel& sLevel);

// Finishes the GPU's work with a texture that is the source of an image, because a ghost would take the image with it.
void BeginLevelUpdate(GLES1Context& gc, TextureObject& sTexture);

// Generates mipmaps where the texture asks for it, and passes the change on to an image made from the texture.
void EndLevelUpdate(GLES1Context& gc, TextureLevel& sLevel);

// Mipmaps are generated from host copies, so such a level is not worth sending straight to the GPU.
bool FeedsMipmapGeneration(const TextureLevel& sLevel);

// Whether a new image of this format and size can take the level's place in the storage.
bool CanOverwriteInStorage(const TextureLevel& sLevel, PixelFormat eFormat, TextureSize sSize);

inline AttachmentChange GetChange(const LevelRect& sRect, const TextureLevel& sLevel)
{
    return CoversLevel(sRect, sLevel) ? AttachmentChange::Whole : AttachmentChange::Partial;
}

// Makes way for a transfer into the stored level, by ghosting storage that a render still uses.
bool PrepareStorageForTransfer(GLES1Context& gc, TextureLevel& sLevel, AttachmentChange eChange);

inline bool IsImageLevel(const TextureLevel& sLevel)
{
    return sLevel.psTexture->psImageTarget && sLevel.bGPUOnly;
}

// A GPU-only level is read back into a new host copy first. pszLabel names that allocation.
bool WriteHostCopy(GLES1Context& gc, TextureLevel& sLevel, const RectWriter& writer, const char* pszLabel);

// Before texels are written into storage that the texture shares through an EGL image: the renders into it that have
// been kicked, by any context and through any sibling, are done. The other siblings record their uses on resources of
// their own, so every kicked job of the share group is waited for; a kicked job ends on its own, also while the
// texture lock is held. The caller has flushed its own frames into the image (FlushRendersIntoTarget).
void WaitForImageRenders(GLES1Context& gc, const TextureObject& sTexture);

// Reads the image back, changes it and writes it again.
bool RewriteImageLevel(GLES1Context& gc, TextureLevel& sLevel, const RectWriter& writer, const char* pszLabel);

bool WriteBoundSurface(GLES1Context& gc, const TextureLevel& sLevel, const RectWriter& writer);
