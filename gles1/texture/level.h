// A level's record and its host copy. The caller holds the share group's texture lock.
#pragma once

#include "common/services/device_memory.h"
#include "gles1/texture/storage_layout.h"
#include "gles1/texture/texel_kernels.h"

struct LevelFormat {
    GLenum eGLFormat = TextureLevel::kNoGLFormat;
    PixelFormat ePixelFormat = PixelFormat::None;
    PixelFormatDataClass eDataClass = PixelFormatDataClass::Unknown;
};

struct LevelRect {
    uint32_t x = 0;
    uint32_t y = 0;
    TextureSize sSize;
};

struct TextureMemoryDeleter {
    GLES1Context* psContext = nullptr;
    MemoryKind eKind{};

    void operator()(ZOLSRVMemInfo* psMemory) const;
};

// Linear texels in device memory that both the CPU and the transfer queue can reach.
using LevelBuffer = std::unique_ptr<ZOLSRVMemInfo, TextureMemoryDeleter>;

inline constexpr uint32_t kTextureAlignment = 128;
using AllocationLabel = std::array<char, 64>;

inline TextureSize SizeOf(const TextureLevel& sLevel)
{
    return {sLevel.uWidth, sLevel.uHeight};
}

inline bool CoversLevel(const LevelRect& sRect, const TextureLevel& sLevel)
{
    return sRect.x == 0 && sRect.y == 0 && sRect.sSize == SizeOf(sLevel);
}

inline size_t GetRowPitch(const TextureLevel& sLevel)
{
    return size_t{sLevel.uWidth} * BytesPerTexel(sLevel.ePixelFormat);
}

MemoryKind GetTextureMemoryKind(const TextureObject& sTexture);
CopyTrace TraceFor(const GLES1Context& gc, const TextureObject& sTexture);

// Null on failure; no GL error is raised.
AllocationLabel MakeLevelLabel(const char* pszCaller, const TextureLevel& sLevel, TextureSize sSize);
LevelBuffer AllocLevelBuffer(GLES1Context& gc, const TextureObject& sTexture, uint64_t uBytes,
                             const AllocationLabel& label);

// Both log a failure in the caller's name and raise GL_OUT_OF_MEMORY.
void ReportMappingFailure(GLES1Context& gc, const char* pszCaller);
CPUMapping MapTextureMemory(GLES1Context& gc, ZOLSRVMemInfo& sMemory, const char* pszCaller);

// Raises GL_INVALID_VALUE when the base level of such a level would be too large.
bool CheckLevelSize(GLES1Context& gc, uint32_t uMipLevel, TextureSize sSize);

enum class HostCopyAllocation {
    Allocate,
    None, // the GPU is about to write the level straight into the storage
};

// Defines the level anew, with undefined texels. After a failure, which raises a GL error, it keeps its description.
bool TextureCreateLevel(GLES1Context& gc, TextureLevel& sLevel, const LevelFormat& sFormat, TextureSize sSize,
                        HostCopyAllocation eAllocation = HostCopyAllocation::Allocate);

// Sets the level's description alone.
void DescribeLevel(TextureLevel& sLevel, const LevelFormat& sFormat, TextureSize sSize);

// Empties every level.
void ResetTextureLevels(GLES1Context& gc, TextureObject& sTexture);

void FreeHostCopy(GLES1Context& gc, TextureLevel& sLevel);

// The buffer becomes the level's host copy, with the texels that the storage held until now.
void AdoptHostCopy(TextureLevel& sLevel, LevelBuffer buffer);

// The storage holds the level's texels from now on; a host copy that it still has is freed.
void MakeLevelGPUOnly(GLES1Context& gc, TextureLevel& sLevel);

// Has the next draw of every context of the share group look at its textures again.
void NoteTextureChange(GLES1Context& gc);

// Has the next draw check the texture's levels again.
void RequestConsistencyCheck(GLES1Context& gc, TextureObject& sTexture);

// Has the next draw, or the next use of a framebuffer that holds the texture, bring the storage up to date.
void RequestUpload(GLES1Context& gc, TextureLevel& sLevel);
