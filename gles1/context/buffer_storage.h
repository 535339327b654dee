// The memory behind a buffer object. Storage that the GPU still reads is not overwritten: it passes to a ghost, which
// the resource manager destroys later, or is waited for once the context has used up its budget for ghosts.
#pragma once

#include "gles1/context/buffer_object.h"

#include <optional>

// The storage for that many bytes of data; empty when it would be too large.
std::optional<uint32_t> BufferStorageSize(uint64_t uDataSize);

// Takes device memory of its own for a buffer that has none. A failure is logged in the caller's name.
bool AllocateBufferStorage(GLES1Context& gc, BufferObject& sBuffer, uint32_t uSize, const char* pszName,
                           const char* pszCaller);
void FreeBufferStorage(GLES1Context& gc, BufferStorage& sStorage, MemoryKind eKind);

bool IsBufferBusy(GLES1Context& gc, const BufferObject& sBuffer);
bool WaitBufferObjectIdle(GLES1Context& gc, const BufferObject& sBuffer);

// Leaves a busy buffer without storage. False, with GL_OUT_OF_MEMORY and the buffer as it was, when there is no room
// for the ghost.
bool GhostBufObj(GLES1Context& gc, BufferObject& sBuffer);
void FreeGhostedBufferStorage(RMClientState& client, RMResource& resource);

bool CanGhostBuffer(const GLES1Context& gc, uint32_t uNewStorageSize);

// Ghosts the buffer against the budget. Small new storage is taken from the share group's heap at once; otherwise the
// buffer may be left without any.
bool OrphanBufferStorage(GLES1Context& gc, BufferObject& sBuffer, uint32_t uNewStorageSize);

// Makes what the CPU has written visible to the GPU, where the memory type needs that.
void FlushBufferObjectCache(GLES1Context& gc, const BufferStorage& sStorage, uint32_t uOffset, uint32_t uSize);
