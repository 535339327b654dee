#include "gles1/draw/renderbuffer.h"

#include "common/services/arithmetic.h"
#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "common/services/rm_resource.h"
#include "gles1/context/device_memory.h"
#include "gles1/context/entry_point.h"
#include "gles1/draw/attachment_lookup.h"
#include "gles1/draw/framebuffer.h"
#include "platform/egl_image.h"

#include <algorithm>
#include <cstdio>

namespace {

// Depth is always kept as 32-bit floats, and 24-bit colour with a fourth byte.
constexpr RenderBufferFormat kFormats[] = {
    {GL_RGBA8_OES, {8, 8, 8, 8, 0, 0}, 4, PixelFormat::RGBA8},
    {GL_RGB8_OES, {8, 8, 8, 0, 0, 0}, 4, PixelFormat::RGBX8},
    {GL_RGBA4_OES, {4, 4, 4, 4, 0, 0}, 2, PixelFormat::B4G4R4A4},
    {GL_RGB5_A1_OES, {5, 5, 5, 1, 0, 0}, 2, PixelFormat::B5G5R5A1},
    {GL_RGB565_OES, {5, 6, 5, 0, 0, 0}, 2, PixelFormat::B5G6R5},
    {GL_DEPTH_COMPONENT16_OES, {0, 0, 0, 0, 16, 0}, 4, PixelFormat::None},
    {GL_DEPTH_COMPONENT24_OES, {0, 0, 0, 0, 24, 0}, 4, PixelFormat::None},
    {GL_STENCIL_INDEX8_OES, {0, 0, 0, 0, 0, 8}, 1, PixelFormat::None},
};

NamesArray& RenderBufferNames(const GLES1Context& gc)
{
    return SharedNames(gc, NameType::RenderBuffer);
}

NamedItem* CreateRenderBufferObject(GLES1Context& gc, GLuint uName, uint32_t)
{
    std::unique_ptr<RenderBufferObject> psRenderBuffer = TryNew<RenderBufferObject>();
    if (!psRenderBuffer)
        return nullptr;
    psRenderBuffer->uName = uName;
    psRenderBuffer->uAttachmentType = GL_RENDERBUFFER_OES;
    InitResource(gc, psRenderBuffer->sResource, ResourceSubKind::Renderbuffer, uName);
    return psRenderBuffer.release();
}

// Takes over the caller's reference.
void BindRenderBuffer(GLES1Context& gc, RenderBufferObject* psRenderBuffer)
{
    if (RenderBufferObject* psOld = std::exchange(gc.sFramebuffer.psBoundRenderBuffer, psRenderBuffer))
        NamedItemRelease(gc, RenderBufferNames(gc), *psOld);
}

void UnbindDeletedRenderBuffer(GLES1Context& gc, GLuint uName)
{
    if (HoldsName(RenderBufferNames(gc), gc.sFramebuffer.psBoundRenderBuffer, uName))
        BindRenderBuffer(gc, nullptr);

    DetachNameFromFramebuffer(gc, *gc.sFramebuffer.psBound, NameType::RenderBuffer, uName);
}

bool AllocateStorage(GLES1Context& gc, RenderBufferObject& sRenderBuffer)
{
    constexpr uint64_t kAlignment = 128;
    char szName[64];
    std::snprintf(szName, sizeof(szName), "RenderbufferStorageOES Size=%ux%u", sRenderBuffer.uWidth,
                  sRenderBuffer.uHeight);
    return GLES1AllocDeviceMemExportable(gc, gc.psScreen->hGeneralHeap, sRenderBuffer.uStorageSize, kAlignment, szName,
                                         sRenderBuffer.psMemory, MemoryKind::Renderbuffer) == ZOLSRV_OK;
}

// Depth and stencil are loaded and stored in whole tiles.
uint32_t PaddedExtent(const RenderBufferFormat& sFormat, uint32_t uExtent)
{
    constexpr uint32_t kTileSize = 32;
    return sFormat.ePixelFormat == PixelFormat::None ? AlignUp(uExtent, kTileSize) : uExtent;
}

uint32_t StorageSize(const RenderBufferFormat& sFormat, uint32_t uWidth, uint32_t uHeight)
{
    return PaddedExtent(sFormat, uWidth) * PaddedExtent(sFormat, uHeight) * sFormat.uBytesPerPixel;
}

void Describe(RenderBufferObject& sRenderBuffer, const RenderBufferFormat& sFormat, uint32_t uWidth, uint32_t uHeight)
{
    sRenderBuffer.eInternalFormat = sFormat.eInternalFormat;
    sRenderBuffer.sBits = sFormat.sBits;
    sRenderBuffer.uWidth = uWidth;
    sRenderBuffer.uHeight = uHeight;
    sRenderBuffer.uPaddedWidth = PaddedExtent(sFormat, uWidth);
    sRenderBuffer.uPaddedHeight = PaddedExtent(sFormat, uHeight);
    sRenderBuffer.uStorageSize = StorageSize(sFormat, uWidth, uHeight);
    sRenderBuffer.uFBCMode = kFBCModeNone;
}

DetachedRenderBufferStorage DetachStorage(RenderBufferObject& sRenderBuffer)
{
    DetachedRenderBufferStorage sStorage{std::exchange(sRenderBuffer.psMemory, nullptr),
                                         std::exchange(sRenderBuffer.psStorageImage, nullptr),
                                         std::exchange(sRenderBuffer.psSourceImage, nullptr)};
    sRenderBuffer.uStorageSize = 0;
    return sStorage;
}

void FreeDetachedStorage(GLES1Context& gc, const DetachedRenderBufferStorage& sStorage)
{
    if (sStorage.psStorageImage)
        KEGLUnbindImage(sStorage.psStorageImage->hImage);
    if (sStorage.psSourceImage)
        KEGLUnbindImage(sStorage.psSourceImage->hImage);
    else if (sStorage.psMemory)
        GLES1FreeDeviceMem(gc, sStorage.psMemory, MemoryKind::Renderbuffer);
}

// Storage that a job still uses when the renderbuffer lets go of it, possibly one of another context's open frames.
// Nobody waits for such a job: the resource manager destroys the ghost after the last of them, which its context kicks
// with its own flush.
struct RenderBufferGhost : RMResource {
    DetachedRenderBufferStorage sStorage;
};

// Takes the texture lock once this context's own frames that render into the storage are kicked. The kicks go without
// the lock, since a flush may need it.
SharedObjectsLock LockAfterOwnKicks(GLES1Context& gc, RenderBufferObject& sRenderBuffer)
{
    FlushAttachmentRenderSurface(gc, sRenderBuffer, ScheduleTAFlag::Render, AttachmentChange::Partial);
    KickRenderBufferUsers(gc, sRenderBuffer);
    return SharedObjectsLock(gc);
}

// Under the texture lock. Hands the storage, with the jobs that use it, to a ghost when any job does, else returns it
// to be freed at once. False, with the renderbuffer unchanged, when no ghost could be made.
bool LetGoOfStorage(GLES1Context& gc, RenderBufferObject& sRenderBuffer, DetachedRenderBufferStorage& sOld)
{
    if (!RM_IsResourceBusy(gc, sRenderBuffer.sResource)) {
        sOld = DetachStorage(sRenderBuffer);
        return true;
    }
    std::unique_ptr<RenderBufferGhost> psGhost = TryNew<RenderBufferGhost>();
    if (!psGhost) {
        NJ_ERROR("Out of memory: cannot keep the storage of renderbuffer %u for the jobs that use it",
                 sRenderBuffer.uName);
        return false;
    }
    psGhost->eKind = sRenderBuffer.sResource.eKind;
    psGhost->eSubKind = ResourceSubKind::Renderbuffer;
    psGhost->uOwner = sRenderBuffer.uName;
    psGhost->uOwnerId = gc.uShareGroupId;
    psGhost->sStorage = DetachStorage(sRenderBuffer);
    RM_MoveResourceUses(gc, sRenderBuffer.sResource, *psGhost);
    RM_DeferDestroy(gc, *psGhost.release());
    return true;
}

void SpecifyStorage(GLES1Context& gc, RenderBufferObject& sRenderBuffer, const RenderBufferFormat& sFormat,
                    uint32_t uWidth, uint32_t uHeight)
{
    DetachedRenderBufferStorage sOld;
    {
        // The storage is shared: other contexts' frames may have it attached, and their completeness checks read it.
        SharedObjectsLock lock(gc);
        if (IsSharedThroughImage(&sRenderBuffer) ||
            sRenderBuffer.uStorageSize != StorageSize(sFormat, uWidth, uHeight)) {
            lock.Unlock();
            lock = LockAfterOwnKicks(gc, sRenderBuffer);
            if (!LetGoOfStorage(gc, sRenderBuffer, sOld))
                return SetError(gc, GL_OUT_OF_MEMORY);
        }
        InvalidateAttachedFBOs(gc, sRenderBuffer);

        Describe(sRenderBuffer, sFormat, uWidth, uHeight);
        if (!sRenderBuffer.psMemory && sRenderBuffer.uStorageSize != 0 && !AllocateStorage(gc, sRenderBuffer)) {
            Describe(sRenderBuffer, sFormat, 0, 0);
            SetError(gc, GL_OUT_OF_MEMORY);
        }
    }
    FreeDetachedStorage(gc, sOld);
}

std::optional<uint32_t> QueryRenderBuffer(const RenderBufferObject& sRenderBuffer, GLenum ePName)
{
    switch (ePName) {
    case GL_RENDERBUFFER_WIDTH_OES: return sRenderBuffer.uWidth;
    case GL_RENDERBUFFER_HEIGHT_OES: return sRenderBuffer.uHeight;
    case GL_RENDERBUFFER_INTERNAL_FORMAT_OES: return sRenderBuffer.eInternalFormat;
    case GL_RENDERBUFFER_RED_SIZE_OES: return sRenderBuffer.sBits.uRed;
    case GL_RENDERBUFFER_GREEN_SIZE_OES: return sRenderBuffer.sBits.uGreen;
    case GL_RENDERBUFFER_BLUE_SIZE_OES: return sRenderBuffer.sBits.uBlue;
    case GL_RENDERBUFFER_ALPHA_SIZE_OES: return sRenderBuffer.sBits.uAlpha;
    case GL_RENDERBUFFER_DEPTH_SIZE_OES: return sRenderBuffer.sBits.uDepth;
    case GL_RENDERBUFFER_STENCIL_SIZE_OES: return sRenderBuffer.sBits.uStencil;
    default: return std::nullopt;
    }
}

} // namespace

const RenderBufferFormat* FindRenderBufferFormat(GLenum eInternalFormat)
{
    const RenderBufferFormat* psFormat =
        std::ranges::find(kFormats, eInternalFormat, &RenderBufferFormat::eInternalFormat);
    return psFormat != std::end(kFormats) ? psFormat : nullptr;
}

void KickRenderBufferUsers(GLES1Context& gc, const RenderBufferObject& sRenderBuffer)
{
    constexpr uint32_t kFlushTag = 0x46;
    RM_GetResourceUnKickedItems(gc, sRenderBuffer.sResource, kFlushTag);
}

RenderBufferStorageRelease::RenderBufferStorageRelease(GLES1Context& gc, RenderBufferObject& sRenderBuffer)
    : m_gc(gc), m_lock(LockAfterOwnKicks(gc, sRenderBuffer)), m_bReleased(LetGoOfStorage(gc, sRenderBuffer, m_sOld))
{}

RenderBufferStorageRelease::~RenderBufferStorageRelease()
{
    m_lock.Unlock();
    FreeDetachedStorage(m_gc, m_sOld);
}

void ReleaseRenderBufferGhost(RMClientState& client, RMResource& sResource)
{
    GLES1Context& gc = AsContext(client);
    const std::unique_ptr<RenderBufferGhost> psGhost(static_cast<RenderBufferGhost*>(&sResource));
    FreeDetachedStorage(gc, psGhost->sStorage);
    RM_RemoveResource(gc, *psGhost);
}

void DestroyRenderBufferObject(GLES1Context& gc, NamedItem& sItem, bool)
{
    const std::unique_ptr<RenderBufferObject> psRenderBuffer(static_cast<RenderBufferObject*>(&sItem));
    {
        const RenderBufferStorageRelease release(gc, *psRenderBuffer);
        // Freeing the storage under another context's open frame would let it write freed memory; leaking it is
        // the lesser harm.
        if (!release.Released())
            (void)DetachStorage(*psRenderBuffer);
    }
    RM_RemoveResource(gc, psRenderBuffer->sResource);
}

GLboolean glIsRenderbufferOES(GLuint renderbuffer)
{
    return WithContext([&](GLES1Context& gc) -> GLboolean { return IsNamedItem(RenderBufferNames(gc), renderbuffer); });
}

void glGenRenderbuffersOES(GLsizei n, GLuint* renderbuffers)
{
    WithContext([&](GLES1Context& gc) {
        if (n < 0)
            return SetError(gc, GL_INVALID_VALUE);
        if (renderbuffers && !GenerateNames(RenderBufferNames(gc), {renderbuffers, static_cast<size_t>(n)}))
            SetError(gc, GL_OUT_OF_MEMORY);
    });
}

void glBindRenderbufferOES(GLenum target, GLuint renderbuffer)
{
    WithContext([&](GLES1Context& gc) {
        if (target != GL_RENDERBUFFER_OES)
            return SetError(gc, GL_INVALID_ENUM);
        if (renderbuffer == 0)
            return BindRenderBuffer(gc, nullptr);

        NamedItem* psItem =
            RetrieveOrInsertNamedItem(gc, RenderBufferNames(gc), renderbuffer, target, CreateRenderBufferObject);
        if (!psItem) {
            NJ_ERROR("glBindRenderbufferOES: Failed to Create RenderBuffer Object or, to insert it into NamesArray");
            return SetError(gc, GL_OUT_OF_MEMORY);
        }
        BindRenderBuffer(gc, static_cast<RenderBufferObject*>(psItem));
    });
}

void glDeleteRenderbuffersOES(GLsizei n, const GLuint* renderbuffers)
{
    WithContext([&](GLES1Context& gc) {
        if (!renderbuffers)
            return;
        if (n < 0)
            return SetError(gc, GL_INVALID_VALUE);

        const std::span auNames(renderbuffers, static_cast<size_t>(n));
        for (const GLuint uName : auNames)
            UnbindDeletedRenderBuffer(gc, uName);
        DeleteNamedItems(gc, RenderBufferNames(gc), auNames);
    });
}

void glRenderbufferStorageOES(GLenum target, GLenum internalformat, GLsizei width, GLsizei height)
{
    WithContext([&](GLES1Context& gc) {
        const RenderBufferFormat* psFormat = FindRenderBufferFormat(internalformat);
        if (target != GL_RENDERBUFFER_OES || !psFormat)
            return SetError(gc, GL_INVALID_ENUM);
        const auto uWidth = static_cast<uint32_t>(width);
        const auto uHeight = static_cast<uint32_t>(height);
        if (uWidth > kMaxRenderbufferSize || uHeight > kMaxRenderbufferSize)
            return SetError(gc, GL_INVALID_VALUE);
        if (!gc.sFramebuffer.psBoundRenderBuffer)
            return SetError(gc, GL_INVALID_OPERATION);
        SpecifyStorage(gc, *gc.sFramebuffer.psBoundRenderBuffer, *psFormat, uWidth, uHeight);
    });
}

void glGetRenderbufferParameterivOES(GLenum target, GLenum pname, GLint* params)
{
    WithContext([&](GLES1Context& gc) {
        if (!params)
            return;
        if (target != GL_RENDERBUFFER_OES)
            return SetError(gc, GL_INVALID_ENUM);
        if (!gc.sFramebuffer.psBoundRenderBuffer)
            return SetError(gc, GL_INVALID_OPERATION);
        const SharedObjectsLock lock(gc);
        const std::optional<uint32_t> uValue = QueryRenderBuffer(*gc.sFramebuffer.psBoundRenderBuffer, pname);
        if (!uValue)
            return SetError(gc, GL_INVALID_ENUM);
        *params = static_cast<GLint>(*uValue);
    });
}
