// Makes the colour buffer of the bound framebuffer readable by the CPU. The flushes take the surface's mutex; no lock
// is held while the pixels are read.
#pragma once

#include <optional>

#include "gles1/texture/level.h"
#include "platform/drawable_params.h"

// The context's read description. A window that has not been drawn to since its last swap is described afresh, by the
// buffer that holds its contents. Nothing when the support library cannot describe it.
std::optional<DrawableParams> GetReadDrawableParams(const GLES1Context& gc);

// The resource on which a job that reads the read description's colour records its use, so that what it reads stays
// until the job has ended: the storage of the bound framebuffer object's colour attachment, which goes to a ghost while
// jobs use it, or the window system's surface, whose destruction waits for every job that uses it.
RMResource& GetReadColourResource(const GLES1Context& gc, const DrawableParams& sSurface);

// Renders what is pending on the surface, and waits for everything that writes it. False when the flush fails.
bool FinishSurfaceWrites(GLES1Context& gc, const DrawableParams& sSurface);

// Linear pixels, in rows of the description's stride: the surface's own, or an untwiddled or decompressed copy.
class StridedSurfaceData {
public:
    // A temporary device buffer is freed under eFreeKind.
    StridedSurfaceData(GLES1Context& gc, const DrawableParams& sSurface, MemoryKind eFreeKind);
    StridedSurfaceData(const StridedSurfaceData&) = delete;
    StridedSurfaceData& operator=(const StridedSurfaceData&) = delete;
    ~StridedSurfaceData() { UnmapWindow(); }

    // Null on failure.
    const uint8_t* Pixels() const { return m_pPixels; }

private:
    const uint8_t* GetStridedSurfaceData(MemoryKind eFreeKind);
    const uint8_t* MapSurface();
    const uint8_t* Untwiddle(const uint8_t* pTwiddled);
    const uint8_t* Decompress(MemoryKind eFreeKind);
    void UnmapWindow();

    GLES1Context& m_gc;
    const DrawableParams& m_sSurface;
    EGLDrawable* m_psMappedWindow = nullptr;
    LevelBuffer m_decompressed;
    CPUMapping m_mapping;
    std::unique_ptr<uint8_t[]> m_pUntwiddled;
    const uint8_t* m_pPixels;
};
