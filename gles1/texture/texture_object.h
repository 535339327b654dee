// The record of one texture and of its levels. A texture can be shared between contexts on several threads, so the
// share group's hSecondaryLock guards its levels, storage, residency and sampler: every call that reads or changes them
// holds it, and a draw records its use of the storage before it lets go.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "common/texlayout/memory_tiles.h"
#include "common/texlayout/pixel_formats.h"
#include "gles1/context/fbc.h"
#include "gles1/context/names.h"
#include "gles1/draw/attachment.h"
#include "gles1/texture/texture_state.h"
#include "platform/egl_image.h"
#include "platform/pixel_format.h"

struct EGLDrawable;
struct UCHMemBlock;

inline constexpr uint32_t kMaxTextureLevels = 14;
inline constexpr uint32_t kCubeFaceCount = 6;

enum class TextureConsistency : uint32_t { Incomplete, Complete, Unknown };

// A level's texels are in its host copy (linear rows in CPU-visible device memory), only in the texture's storage, or
// nowhere yet.
struct TextureLevel : Attachment {
    static constexpr GLenum kNoGLFormat = 1;

    ZOLSRVMemInfo* psHostCopy = nullptr;
    bool bGPUOnly = false; // never set together with psHostCopy
    bool bPending = false; // the host copy holds texels that the storage lacks
    uint32_t uWidth = 0;
    uint32_t uHeight = 0;
    uint32_t uSize = 0; // of the host copy, in bytes
    uint32_t uRoundedWidth = 0;
    uint32_t uRoundedHeight = 0;
    GLenum eGLFormat = 0;
    PixelFormat ePixelFormat = PixelFormat::None;
    PixelFormatDataClass eDataClass{};
    TextureObject* psTexture = nullptr;
    uint32_t uIndex = 0; // face * kMaxTextureLevels + mip level

    uint32_t Face() const { return uIndex / kMaxTextureLevels; }
    uint32_t MipLevel() const { return uIndex % kMaxTextureLevels; }
    bool IsOneTexel() const { return uWidth == 1 && uHeight == 1; }
};

// A block of the texture-state heap that holds a copy of the image words.
struct TextureStateCacheEntry {
    hw::ImageWords auImageWords{};
    std::unique_ptr<TextureStateCacheEntry> psNext;
    UCHMemBlock* psBlock = nullptr;
};

// How an external texture samples its EGL image.
struct ExternalTextureState {
    hw::ImageWords auImageWords{};
    uint64_t uDevAddr = 0;
    std::array<uint64_t, 2> auChromaDevAddr{}; // second and third plane
    hw::YUVColourSpace eColourSpace = hw::YUVColourSpace::None;
    std::array<bool, 2> abNarrowRange{};
};

struct TextureSampler {
    hw::SamplerWords auWords{}; // the two that reach the GPU; validation merges the controls into the first
    uint64_t uMinControl = 0;
    uint64_t uMagControl = 0;
    GLenum eMinFilter = 0; // 0 until it is set
    float fMaxAnisotropy = 1.0f;
};

struct TextureFBCState {
    bool bAllowed = false;
    uint32_t uRequestedMode = 0; // for the next allocation
    uint32_t uMode = 0;          // in force for the storage; 0 is uncompressed
    uint32_t uHeaderBytes = 0;   // before the texels
    FBCTableEntry sEntry;
    uint64_t uLastClearValue = 0;
};

struct TextureObject : NamedItem {
    RMResource sResource;
    TextureTargetIndex eTarget = TextureTargetIndex::Texture2D;
    TextureSampler sSampler;
    bool bGenerateMipmap = false;
    std::array<int32_t, 4> aiCropRect{};

    std::unique_ptr<TextureLevel[]> asLevels;          // kMaxTextureLevels for each face
    std::atomic<uint32_t> uFramebufferAttachCount = 0; // the draws of other contexts look at it
    bool bResident = true;
    TextureConsistency eConsistency = TextureConsistency::Incomplete;

    // These describe the storage, and lag behind the levels until the next consistency check.
    hw::ImageWords auImageWords{};
    PixelFormat ePixelFormat = PixelFormat::None;
    uint32_t uLevelCount = 0;
    bool bHasMipChain = false;
    bool bSparse = false;
    LevelAlignment eFaceAlignment = LevelAlignment::Packed;
    TextureFBCState sFBC;
    std::unique_ptr<TextureStateCacheEntry> psCachedStateList; // newest first

    // The storage is psMemory, the image that psImageTarget names, or a window-system surface. While psImageSource is
    // set, psMemory and the FBC table entry belong to that image. Each link holds a counted use of its image, which
    // exists before the link does and is dropped only once the link is gone; where the image's texels lie is read
    // under the image-record lock (image_record.h).
    ZOLSRVMemInfo* psMemory = nullptr;
    EGLImageSourceInfo* psImageSource = nullptr;
    EGLImageSourceInfo* psImageTarget = nullptr;
    EGLDrawable* psBoundSurface = nullptr;
    // Where EGL remembers this texture while the surface is bound. The slot is filled and emptied only under the
    // texture lock (SetSurfaceSlot), and EGL reads it under its display mutex alone.
    TextureObject** ppsSurfaceSlot = nullptr;
    std::unique_ptr<ExternalTextureState> psExternal;

    bool IsCubeMap() const { return eTarget == TextureTargetIndex::CubeMap; }
    bool HasStorage() const { return psMemory || psImageTarget || psBoundSurface; }
    uint32_t FaceCount() const { return IsCubeMap() ? kCubeFaceCount : 1; }
    TextureLevel& Level(uint32_t uFace, uint32_t uLevel) const { return asLevels[uFace * kMaxTextureLevels + uLevel]; }
    std::span<TextureLevel> Levels() const { return {asLevels.get(), FaceCount() * kMaxTextureLevels}; }
};

// Fills or empties the slot of a bound surface, under the texture lock. EGL loads the slot under its display mutex
// alone: it binds a surface only there, so a slot that it finds empty stays empty until it binds again, while a full
// one may be emptied at any time by a change of the texture, and EGL keeps the slot in place for as long as it is full.
inline void SetSurfaceSlot(TextureObject*& psSlot, TextureObject* psTexture)
{
    std::atomic_ref(psSlot).store(psTexture, std::memory_order_release);
}
