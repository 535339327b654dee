// Keeps the views of a memory object in step: the CPU's and the GPU's caches, and the application's memory of a
// CL_MEM_USE_HOST_PTR object with its device copy. Cache operations gather in the device's batch, under the global
// cache-operation mutex, which is taken inside object locks.
#pragma once

#include "opencl/memory/mem_object.h"
#include "platform/services/cache.h"

enum class CacheWriter { CPU, GPU };

// Records that one side wrote the object.
void OCL_SetMemObjectCacheState(OCL_MemObject& sObject, CacheWriter eWriter);

// Adds the clean or the invalidate that is due on the object to the batch; false when none was due.
bool OCL_AddMemObjectCacheOp(OCL_MemObject& sObject, CacheOp eOp);

// Adds an operation on a range of an allocation, if its cache mode needs one.
void OCL_AddDeviceMemCacheOp(const OCL_DeviceMemInfo& sMemory, uint64_t uOffset, uint64_t uSize, CacheOp eOp);

void OCL_RunCacheOpBatch(const OCL_Device& sDevice);

// Flushes the GPU's compute data caches before the CPU touches the allocation.
bool OCL_FlushGPUCache(const OCL_DeviceMemInfo& sMemory, const OCL_CommandQueue& sQueue);

// For buffers and images alike, under the object's lock. They do nothing unless the other side is the newer one. The
// first fails when the device copy has no CPU mapping.
bool OCL_SyncFromHostPtr(OCL_MemObject& sObject);
void OCL_SyncToHostPtr(OCL_MemObject& sObject);

// The two halves around GPU work on an object. They take the object's lock. The first uploads newer host data and
// adds the clean that is due, after which the caller runs the batch; the second records that the work writes.
bool OCL_PrepareMemObjectForGPU(OCL_MemObject& sObject);
void OCL_MarkMemObjectGPUWritten(OCL_MemObject& sObject);
