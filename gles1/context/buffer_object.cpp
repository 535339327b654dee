#include "gles1/context/buffer_object.h"

#include "common/services/arithmetic.h"
#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "common/services/resource_manager.h"
#include "gles1/context/buffer_storage.h"
#include "gles1/context/device_memory.h"
#include "gles1/context/entry_point.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

constexpr size_t kAllocationNameSize = 80;

NamesArray& BufferNames(const GLES1Context& gc)
{
    return SharedNames(gc, NameType::BufferObject);
}

// Null, after recording the error, for a token that is no buffer target.
BufferObject** FindBinding(GLES1Context& gc, GLenum eTarget)
{
    switch (eTarget) {
    case GL_ARRAY_BUFFER: return &gc.sArrays.psArrayBuffer;
    case GL_ELEMENT_ARRAY_BUFFER: return &gc.sArrays.psBound->psElementBuffer;
    default: SetError(gc, GL_INVALID_ENUM); return nullptr;
    }
}

// Null, after recording the error, also when nothing is bound.
BufferObject* FindBoundBuffer(GLES1Context& gc, GLenum eTarget)
{
    BufferObject** ppsBinding = FindBinding(gc, eTarget);
    if (ppsBinding && !*ppsBinding)
        SetError(gc, GL_INVALID_OPERATION);
    return ppsBinding ? *ppsBinding : nullptr;
}

// The draw path keeps the storage's address, so it has to look again.
void MarkStorageMoved(GLES1Context& gc, const BufferObject& sBuffer)
{
    VertexArrayObject& sArrayObject = *gc.sArrays.psBound;
    sArrayObject.uDirtyFlags |= GLES_DIRTYFLAG_ATTRIB_FORMAT;
    if (sArrayObject.psElementBuffer == &sBuffer)
        sArrayObject.uDirtyFlags |= GLES_DIRTYFLAG_ELEMENT_BUFFER;
}

void BindBuffer(GLES1Context& gc, GLenum eTarget, GLuint uName)
{
    BufferObject** ppsBinding = FindBinding(gc, eTarget);
    if (!ppsBinding)
        return;

    // The new object is taken before the old is released, so binding the bound buffer again never destroys it.
    BufferObject* psBuffer = nullptr;
    if (uName != 0) {
        psBuffer =
            static_cast<BufferObject*>(RetrieveOrInsertNamedItem(gc, BufferNames(gc), uName, 0, CreateBufferObject));
        if (!psBuffer) {
            NJ_ERROR("glBindBuffer: Failed to Create Buffer Object or, to insert it into NamesArray");
            return SetError(gc, GL_OUT_OF_MEMORY);
        }
        psBuffer->eMemoryKind.store(eTarget == GL_ARRAY_BUFFER ? MemoryKind::VertexBuffer : MemoryKind::IndexBuffer,
                                    std::memory_order_relaxed);
    }

    if (eTarget == GL_ELEMENT_ARRAY_BUFFER && *ppsBinding != psBuffer)
        gc.sArrays.psBound->uDirtyFlags |= GLES_DIRTYFLAG_ELEMENT_BUFFER;
    if (BufferObject* psOld = std::exchange(*ppsBinding, psBuffer))
        NamedItemRelease(gc, BufferNames(gc), *psOld);
}

// Vertex array objects that are not bound keep their references.
void UnbindDeletedBuffer(GLES1Context& gc, GLuint uName)
{
    VertexArrayObject& sArrayObject = *gc.sArrays.psBound;
    const auto unbind = [&](BufferObject*& psReference, DirtyFlags uDirty) {
        if (HoldsName(BufferNames(gc), psReference, uName)) {
            SetBufferReference(gc, psReference, nullptr);
            sArrayObject.uDirtyFlags |= uDirty;
        }
    };
    for (AttribSlot& sSlot : sArrayObject.asSlots)
        unbind(sSlot.psBuffer, GLES_DIRTYFLAG_ATTRIB_FORMAT);
    unbind(sArrayObject.psElementBuffer, GLES_DIRTYFLAG_ELEMENT_BUFFER);
    unbind(gc.sArrays.psArrayBuffer, {});
}

void CopyIntoBuffer(GLES1Context& gc, BufferObject& sBuffer, uint32_t uOffset, uint32_t uSize, const void* pvData)
{
    const EventTracker tracker = TrackerFor(gc);
    tracker.Begin(sBuffer.eMemoryKind);
    std::memcpy(sBuffer.sStorage.pvCPUAddr + uOffset, pvData, uSize);
    tracker.End(uSize, sBuffer.eMemoryKind, TrackedAction::Copy);
}

bool FailOutOfMemory(GLES1Context& gc, const char* pszMessage)
{
    NJ_ERROR("%s", pszMessage);
    SetError(gc, GL_OUT_OF_MEMORY);
    return false;
}

// A buffer that is left without storage is empty, so that nothing reads or writes through it.
bool GiveNewStorage(GLES1Context& gc, BufferObject& sBuffer, uint32_t uStorageSize, const char* pszPurpose,
                    const char* pszCaller)
{
    char szName[kAllocationNameSize];
    std::snprintf(szName, sizeof(szName), "%s BufID=%d Size=%d", pszPurpose, int(sBuffer.uName), int(sBuffer.uSize));
    if (AllocateBufferStorage(gc, sBuffer, uStorageSize, szName, pszCaller))
        return true;
    sBuffer.uSize = 0;
    sBuffer.bMapped = false;
    SetError(gc, GL_OUT_OF_MEMORY);
    return false;
}

// Leaves the buffer with idle storage of the right size, or with none when there is no data.
bool RespecifyStorage(GLES1Context& gc, BufferObject& sBuffer, uint32_t uDataSize, uint32_t uStorageSize)
{
    if (IsBufferBusy(gc, sBuffer)) {
        if (CanGhostBuffer(gc, uStorageSize)) {
            if (!OrphanBufferStorage(gc, sBuffer, uStorageSize))
                return false;
            MarkStorageMoved(gc, sBuffer);
        } else if (!WaitBufferObjectIdle(gc, sBuffer)) {
            return FailOutOfMemory(gc, "glBufferData: Can't update/free buffer as buffer didn't become free");
        } else if (!GhostBufObj(gc, sBuffer)) { // Another context's jobs may still read it.
            return false;
        }
    }
    if (sBuffer.sStorage && sBuffer.sStorage.uSize == uStorageSize)
        return true;

    FreeBufferStorage(gc, sBuffer.sStorage, sBuffer.eMemoryKind);
    MarkStorageMoved(gc, sBuffer);
    return uDataSize == 0 ||
           GiveNewStorage(gc, sBuffer, uStorageSize, "glBufferData mem for new BufObj", "glBufferData");
}

void BufferData(GLES1Context& gc, GLenum eTarget, GLsizeiptr iSize, const void* pvData, GLenum eUsage)
{
    if (!FindBinding(gc, eTarget))
        return;
    if (iSize < 0)
        return SetError(gc, GL_INVALID_VALUE);
    if (eUsage != GL_STATIC_DRAW && eUsage != GL_DYNAMIC_DRAW)
        return SetError(gc, GL_INVALID_ENUM);
    BufferObject* psBuffer = FindBoundBuffer(gc, eTarget);
    if (!psBuffer)
        return;
    const std::optional<uint32_t> uStorageSize = BufferStorageSize(static_cast<uint64_t>(iSize));
    if (!uStorageSize)
        return SetError(gc, GL_OUT_OF_MEMORY);

    const auto uSize = static_cast<uint32_t>(iSize);
    if (!RespecifyStorage(gc, *psBuffer, uSize, *uStorageSize))
        return;
    if (pvData && psBuffer->sStorage) {
        CopyIntoBuffer(gc, *psBuffer, 0, uSize, pvData);
        FlushBufferObjectCache(gc, psBuffer->sStorage, 0, *uStorageSize);
    }
    psBuffer->eUsage = eUsage;
    psBuffer->uSize = uSize;
    psBuffer->bMapped = false;
}

enum class BufferContents { Discard, Keep };

// Gives the buffer new storage, and leaves the old one to the draws that still read it.
bool OrphanWithContents(GLES1Context& gc, BufferObject& sBuffer, BufferContents eContents, const char* pszCaller)
{
    const uint32_t uStorageSize = sBuffer.sStorage.uSize;
    std::vector<uint8_t> contents;
    if (eContents == BufferContents::Keep)
        contents.assign(sBuffer.sStorage.pvCPUAddr, sBuffer.sStorage.pvCPUAddr + sBuffer.uSize);

    if (!OrphanBufferStorage(gc, sBuffer, uStorageSize))
        return false;
    MarkStorageMoved(gc, sBuffer);
    if (!sBuffer.sStorage && !GiveNewStorage(gc, sBuffer, uStorageSize, "GhostBufObj mem for new copy", pszCaller))
        return false;
    std::ranges::copy(contents, sBuffer.sStorage.pvCPUAddr);
    return true;
}

// Waits for this context's draws. Those of other contexts that still read the storage keep it, and the buffer goes
// on in a copy.
bool WaitOrCopy(GLES1Context& gc, BufferObject& sBuffer, const char* pszCaller)
{
    return WaitBufferObjectIdle(gc, sBuffer) &&
           (!IsBufferBusy(gc, sBuffer) || OrphanWithContents(gc, sBuffer, BufferContents::Keep, pszCaller));
}

// Only an update of the whole buffer can do without the old contents, and so avoid the wait.
bool PrepareForUpdate(GLES1Context& gc, BufferObject& sBuffer, uint32_t uUpdateSize)
{
    if (!IsBufferBusy(gc, sBuffer))
        return true;
    if (uUpdateSize == sBuffer.uSize && CanGhostBuffer(gc, sBuffer.sStorage.uSize))
        return OrphanWithContents(gc, sBuffer, BufferContents::Discard, "glBufferSubData");
    return WaitOrCopy(gc, sBuffer, "glBufferSubData") ||
           FailOutOfMemory(gc, "glBufferSubData: Can't update data as buffer didn't become free");
}

void BufferSubData(GLES1Context& gc, GLenum eTarget, GLintptr iOffset, GLsizeiptr iSize, const void* pvData)
{
    if (!FindBinding(gc, eTarget))
        return;
    if (iSize < 0 || iOffset < 0)
        return SetError(gc, GL_INVALID_VALUE);
    BufferObject* psBuffer = FindBoundBuffer(gc, eTarget);
    if (!psBuffer || psBuffer->bMapped)
        return SetError(gc, GL_INVALID_OPERATION);
    if (!RangeFits(static_cast<uint64_t>(iOffset), static_cast<uint64_t>(iSize), psBuffer->uSize))
        return SetError(gc, GL_INVALID_VALUE);
    if (!psBuffer->sStorage) {
        FailOutOfMemory(gc, "glBufferSubData: No memory for object data");
        return;
    }

    const auto uOffset = static_cast<uint32_t>(iOffset), uSize = static_cast<uint32_t>(iSize);
    if (!pvData || !PrepareForUpdate(gc, *psBuffer, uSize))
        return;
    CopyIntoBuffer(gc, *psBuffer, uOffset, uSize, pvData);
    FlushBufferObjectCache(gc, psBuffer->sStorage, uOffset, uSize);
}

void* MapBuffer(GLES1Context& gc, GLenum eTarget, GLenum eAccess)
{
    const auto fail = [&](GLenum eError) -> void* {
        SetError(gc, eError);
        return nullptr;
    };
    if (eAccess != GL_WRITE_ONLY_OES)
        return fail(GL_INVALID_ENUM);
    BufferObject* psBuffer = FindBoundBuffer(gc, eTarget);
    if (!psBuffer || psBuffer->bMapped)
        return fail(GL_INVALID_OPERATION);
    if (!psBuffer->sStorage)
        return fail(GL_OUT_OF_MEMORY);
    if (!WaitOrCopy(gc, *psBuffer, "glMapBuffer")) {
        NJ_ERROR("glMapBuffer: Buffer didn't become free");
        return fail(GL_OUT_OF_MEMORY);
    }

    psBuffer->eAccess = eAccess;
    psBuffer->bMapped = true;
    return psBuffer->sStorage.pvCPUAddr;
}

GLboolean UnmapBuffer(GLES1Context& gc, GLenum eTarget)
{
    BufferObject* psBuffer = FindBoundBuffer(gc, eTarget);
    if (!psBuffer || !psBuffer->bMapped) {
        SetError(gc, GL_INVALID_OPERATION);
        return GL_FALSE;
    }
    FlushBufferObjectCache(gc, psBuffer->sStorage, 0, psBuffer->sStorage.uSize);
    psBuffer->bMapped = false;
    return GL_TRUE;
}

GLint BufferParameter(GLES1Context& gc, const BufferObject& sBuffer, GLenum ePName)
{
    switch (ePName) {
    case GL_BUFFER_SIZE: return static_cast<GLint>(sBuffer.uSize);
    case GL_BUFFER_USAGE: return static_cast<GLint>(sBuffer.eUsage);
    case GL_BUFFER_ACCESS_OES: return static_cast<GLint>(sBuffer.eAccess);
    case GL_BUFFER_MAPPED_OES: return sBuffer.bMapped;
    default: SetError(gc, GL_INVALID_ENUM); return 0;
    }
}

} // namespace

NamedItem* CreateBufferObject(GLES1Context& gc, GLuint uName, uint32_t)
{
    std::unique_ptr<BufferObject> psBuffer = TryNew<BufferObject>();
    if (!psBuffer)
        return nullptr;
    psBuffer->uName = uName;
    InitResource(gc, psBuffer->sResource, ResourceSubKind::BufferObject, uName);
    return psBuffer.release();
}

void FreeBufferObject(GLES1Context& gc, NamedItem& sItem, bool)
{
    const std::unique_ptr<BufferObject> psBuffer(static_cast<BufferObject*>(&sItem));
    if (!WaitBufferObjectIdle(gc, *psBuffer))
        NJ_ERROR("FreeBufferObject: Problem freeing buffer object");
    const SharedObjectsLock lock(gc);

    // The wait covers this context's jobs only. What another context still reads goes to a ghost. Without one, only
    // kicked jobs are waited for: a frame that another context has yet to flush may need this lock to be kicked, so
    // storage that it still reads is left unfreed rather than freed under it.
    bool bFree = true;
    if (!GhostBufObj(gc, *psBuffer)) {
        RM_WaitResourceKickedUses(gc, psBuffer->sResource);
        bFree = !IsBufferBusy(gc, *psBuffer);
        if (!bFree)
            NJ_ERROR("FreeBufferObject: Out of memory; the storage of buffer %u stays with another context's frame",
                     psBuffer->uName);
    }

    RM_RemoveResource(gc, psBuffer->sResource);
    if (bFree)
        FreeBufferStorage(gc, psBuffer->sStorage, psBuffer->eMemoryKind);
}

void SetBufferReference(GLES1Context& gc, BufferObject*& psReference, BufferObject* psBuffer)
{
    if (psBuffer)
        NamedItemAddRef(BufferNames(gc), *psBuffer);
    if (BufferObject* psOld = std::exchange(psReference, psBuffer))
        NamedItemRelease(gc, BufferNames(gc), *psOld);
}

void ReleaseBufferBindings(GLES1Context& gc)
{
    SetBufferReference(gc, gc.sArrays.psArrayBuffer, nullptr);
}

NJ_EXPORT void glGenBuffers(GLsizei n, GLuint* buffers)
{
    WithContext([&](GLES1Context& gc) { GenerateNames(BufferNames(gc), CheckNameList(gc, n, buffers)); });
}

NJ_EXPORT void glDeleteBuffers(GLsizei n, const GLuint* buffers)
{
    WithContext([&](GLES1Context& gc) {
        const std::span<const GLuint> auNames = CheckNameList(gc, n, buffers);
        for (const GLuint uName : auNames)
            UnbindDeletedBuffer(gc, uName);
        DeleteNamedItems(gc, BufferNames(gc), auNames);
    });
}

NJ_EXPORT GLboolean glIsBuffer(GLuint buffer)
{
    return WithContext([&](GLES1Context& gc) { return IsNamedItem(BufferNames(gc), buffer); });
}

NJ_EXPORT void glBindBuffer(GLenum target, GLuint buffer)
{
    WithContext([&](GLES1Context& gc) { BindBuffer(gc, target, buffer); });
}

NJ_EXPORT void glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage)
{
    WithContext([&](GLES1Context& gc) {
        const SharedObjectsLock lock(gc);
        BufferData(gc, target, size, data, usage);
    });
}

NJ_EXPORT void glBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data)
{
    WithContext([&](GLES1Context& gc) {
        const SharedObjectsLock lock(gc);
        BufferSubData(gc, target, offset, size, data);
    });
}

NJ_EXPORT void glGetBufferParameteriv(GLenum target, GLenum pname, GLint* params)
{
    WithContext([&](GLES1Context& gc) {
        const SharedObjectsLock lock(gc);
        if (const BufferObject* psBuffer = FindBoundBuffer(gc, target))
            *params = BufferParameter(gc, *psBuffer, pname);
    });
}

void* glMapBufferOES(GLenum target, GLenum access)
{
    return WithContext([&](GLES1Context& gc) {
        const SharedObjectsLock lock(gc);
        return MapBuffer(gc, target, access);
    });
}

GLboolean glUnmapBufferOES(GLenum target)
{
    return WithContext([&](GLES1Context& gc) {
        const SharedObjectsLock lock(gc);
        return UnmapBuffer(gc, target);
    });
}

void glGetBufferPointervOES(GLenum target, GLenum pname, void** params)
{
    WithContext([&](GLES1Context& gc) {
        const SharedObjectsLock lock(gc);
        const BufferObject* psBuffer = FindBoundBuffer(gc, target);
        if (!psBuffer)
            return;
        *params = nullptr;
        if (pname != GL_BUFFER_MAP_POINTER_OES)
            SetError(gc, GL_INVALID_ENUM);
        else if (psBuffer->bMapped)
            *params = psBuffer->sStorage.pvCPUAddr;
    });
}
