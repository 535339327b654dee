// Buffer objects. They belong to the share group, whose hPrimaryLock guards their names and counts and whose texture
// lock guards their storage, sizes and mapping: the calls that read or change those, and every draw, hold it.
#pragma once

#include "common/services/heap.h"
#include "common/services/rm_types.h"
#include "gles1/context/names.h"

#include <atomic>

// Device memory of its own, or a block of the share group's buffer-object heap.
struct BufferStorage {
    ZOLSRVMemInfo* psMemInfo = nullptr;
    UCHMemBlock* psBlock = nullptr;
    DeviceAddress uDevAddr = 0;
    uint32_t uSize = 0;
    uint8_t* pvCPUAddr = nullptr;

    explicit operator bool() const { return psMemInfo || psBlock; }
};

struct BufferObject : NamedItem {
    std::atomic<MemoryKind> eMemoryKind = MemoryKind::VertexBuffer; // By the target that any context last bound it to.
    GLenum eUsage = GL_STATIC_DRAW;
    GLenum eAccess = GL_WRITE_ONLY_OES;
    uint32_t uSize = 0; // As the application gave it; the storage is larger.
    BufferStorage sStorage;
    RMResource sResource;
    bool bMapped = false;
};

NamedItem* CreateBufferObject(GLES1Context& gc, GLuint uName, uint32_t uArgument);
void FreeBufferObject(GLES1Context& gc, NamedItem& sItem, bool bTeardown);

// Makes a counted pointer refer to another buffer, or to none.
void SetBufferReference(GLES1Context& gc, BufferObject*& psReference, BufferObject* psBuffer);

void ReleaseBufferBindings(GLES1Context& gc);
