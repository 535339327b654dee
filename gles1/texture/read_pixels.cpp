// glReadPixels.
#include <algorithm>

#include "common/services/arithmetic.h"
#include "common/services/log.h"
#include "common/services/mutex.h"
#include "common/services/rm_wait.h"
#include "common/winsys/render_surface.h"
#include "gles1/context/device_memory.h"
#include "gles1/context/entry_point.h"
#include "gles1/draw/completeness.h"
#include "gles1/draw/frame_holds.h"
#include "gles1/texture/pixel_spans.h"
#include "gles1/texture/residency.h"
#include "gles1/texture/surface_read.h"

namespace {

struct ReadFormat {
    GLenum eFormat;
    GLenum eType;
    PixelFormat eLayout;        // of the client's pixels
    PixelFormat eSurfaceFormat; // the only one that can be read so; None for any
};

using enum PixelFormat;
constexpr ReadFormat kReadFormats[] = {
    {GL_RGBA, GL_UNSIGNED_BYTE, RGBA8, None},
    {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, A4B4G4R4, B4G4R4A4},
    {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, A1B5G5R5, B5G5R5A1},
    {GL_BGRA_EXT, GL_UNSIGNED_BYTE, BGRA8, BGRA8},
    {GL_BGRA_EXT, GL_UNSIGNED_SHORT_4_4_4_4_REV_EXT, B4G4R4A4, B4G4R4A4},
    {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, B5G6R5, B5G6R5},
};

// Formats that GL knows but that no surface is read in: they are refused as an operation, not as an unknown value.
constexpr GLenum kUnreadFormats[] = {GL_ALPHA, GL_LUMINANCE, GL_LUMINANCE_ALPHA};

bool IsKnown(GLenum ReadFormat::*peField, GLenum eValue)
{
    return std::ranges::find(kReadFormats, eValue, peField) != std::end(kReadFormats) ||
           (peField == &ReadFormat::eFormat && std::ranges::count(kUnreadFormats, eValue) != 0);
}

// None when the surface cannot be read in that format and type.
PixelFormat FindClientLayout(GLenum eFormat, GLenum eType, PixelFormat eSurfaceFormat)
{
    for (const ReadFormat& sRow : kReadFormats) {
        if (sRow.eFormat == eFormat && sRow.eType == eType &&
            (sRow.eSurfaceFormat == None || sRow.eSurfaceFormat == eSurfaceFormat))
            return sRow.eLayout;
    }
    return None;
}

void ReadRectangle(GLES1Context& gc, const DrawableParams& sSurface, const ReadRect& sRect, PixelFormat eLayout,
                   void* pvPixels)
{
    const PixelSpanFunc pfnConvert = FindSpanConverter(sSurface.ePixelFormat, eLayout);
    if (!pfnConvert)
        return SetError(gc, GL_INVALID_OPERATION);

    const std::optional<PixelSpan> sSpan = SetupReadRectangle(sSurface, sRect);
    if (!sSpan)
        return;
    if (!FinishSurfaceWrites(gc, sSurface))
        return NJ_ERROR("glReadPixels: Couldn't flush HW");
    // Other contexts may have rendered into the colour through surfaces of their own; what they have kicked is done
    // before the storage is read. What they have not kicked is theirs to order.
    if (Attachment* psColour = gc.sFramebuffer.psBound->apsAttachments[kColourSlot])
        RM_WaitResourceKickedUses(gc, GetAttachmentSurface(*psColour));

    const StridedSurfaceData data(gc, sSurface, MemoryKind::ReadPixelsBuffer);
    if (!data.Pixels())
        return NJ_ERROR("glReadPixels: Failed to get strided data");

    const size_t uBytes = BytesPerTexel(eLayout);
    const size_t uPitch = AlignUp(sRect.uWidth * uBytes, gc.sPixelStore.uPackAlignment);
    uint8_t* const pFirst = static_cast<uint8_t*>(pvPixels) + sSpan->uSkipY * uPitch + sSpan->uSkipX * uBytes;
    ConvertReadRectangle(*sSpan, pfnConvert, data.Pixels(),
                         {pFirst, uPitch, {TrackerFor(gc), MemoryKind::ReadPixelsBuffer}});
}

// Each attempt after the first follows a change of the framebuffer object by another context.
constexpr int kReadAttempts = 4;

// The framebuffer object's surface that the read renders, when one is bound: other contexts may have it as their
// current surface too, and kick their frames on it under its mutex. It is held, so that nothing frees it while its
// mutex is held; its mutex comes before the texture lock, so the completeness check is made before it is taken.
class SharedSurfaceLock {
public:
    SharedSurfaceLock(GLES1Context& gc, bool bLock) : m_gc(gc)
    {
        if (!bLock || gc.sFramebuffer.IsDefaultBound() ||
            GetFrameBufferCompleteness(gc) != GL_FRAMEBUFFER_COMPLETE_OES || !gc.psRenderSurface)
            return;
        m_psSurface = gc.psRenderSurface;
        HoldFBORenderSurface(*m_psSurface);
        m_lock = ScopedLock(m_psSurface->hMutex);
    }
    SharedSurfaceLock(const SharedSurfaceLock&) = delete;
    SharedSurfaceLock& operator=(const SharedSurfaceLock&) = delete;
    ~SharedSurfaceLock()
    {
        if (!m_psSurface)
            return;
        m_lock.Unlock();
        ReleaseFBORenderSurface(m_gc, *m_psSurface);
    }

    bool IsHeld() const { return m_psSurface != nullptr; }

    // Under the texture lock: whether the check still holds, so that it need not be made again, which could replace
    // the surface whose mutex is held.
    bool IsSettled() const { return m_gc.psRenderSurface == m_psSurface && IsFramebufferDescriptionCurrent(m_gc); }

private:
    GLES1Context& m_gc;
    RenderSurface* m_psSurface = nullptr;
    ScopedLock m_lock;
};

void ReadPixels(GLES1Context& gc, const SharedSurfaceLock& surface, GLint x, GLint y, GLsizei width, GLsizei height,
                GLenum format, GLenum type, void* pixels)
{
    if (!surface.IsHeld() && GetFrameBufferCompleteness(gc) != GL_FRAMEBUFFER_COMPLETE_OES)
        return SetError(gc, GL_INVALID_FRAMEBUFFER_OPERATION_OES);

    std::optional<DrawableParams> sSurface = GetReadDrawableParams(gc);
    // A framebuffer object's description may name a newer surface that another context made, which it can free as
    // soon as a flush of it lets go of the texture lock, and with it the storage described. This context renders what
    // it drew into its own current surface, which it holds, without letting go of the lock.
    if (sSurface && !gc.sFramebuffer.IsDefaultBound())
        sSurface->psRenderSurface = gc.psRenderSurface;
    if (!sSurface || !sSurface->psRenderSurface)
        return SetError(gc, GL_INVALID_OPERATION);
    if (!gc.psRenderSurface)
        return NJ_ERROR("glReadPixels: Surface is invalid");

    if (width == 0 || height == 0)
        return;
    if (width < 0 || height < 0)
        return SetError(gc, GL_INVALID_VALUE);
    if (!IsKnown(&ReadFormat::eFormat, format) || !IsKnown(&ReadFormat::eType, type))
        return SetError(gc, GL_INVALID_ENUM);

    ReadRectangle(gc, *sSurface, {x, y, static_cast<uint32_t>(width), static_cast<uint32_t>(height)},
                  FindClientLayout(format, type, sSurface->ePixelFormat), pixels);
}

} // namespace

NJ_EXPORT void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels)
{
    WithContext([&](GLES1Context& gc) {
        // The last attempt takes no surface mutex, and checks the framebuffer under the texture lock alone.
        for (int iAttempt = 1;; iAttempt++) {
            const SharedSurfaceLock surface(gc, iAttempt < kReadAttempts);
            // An attached level's storage is the share group's, and stays while it is read.
            const SharedObjectsLock lock(gc);
            if (!surface.IsHeld() || surface.IsSettled())
                return ReadPixels(gc, surface, x, y, width, height, format, type, pixels);
        }
    });
}
