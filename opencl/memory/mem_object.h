// Memory objects of every kind, and the way from an object to its storage. Sub-buffers and images made from buffers
// have none: they use the storage, the mutex and the host-pointer state of their owner.
#pragma once

#include <vector>

#include "opencl/core/context.h"
#include "opencl/memory/image_data.h"
#include "opencl/memory/svm.h"

inline constexpr uint64_t kBufferAlignment = 128;
inline constexpr uint32_t kMaxPipePacketSize = 1024;

enum class OCL_HostPtrMode : uint32_t {
    Imported = 0,
    DeviceStorage = 1,
    UserMemory = 2, // CL_MEM_USE_HOST_PTR: the device copy follows the application's memory
};

// A copy of an object's storage in host memory. The DMA engines reach it when it is a GTT allocation.
struct OCL_HostCopy {
    uint8_t* Data() const { return psAllocation ? sMapping.Get() : pauPlain.get(); }

    DeviceMemory psAllocation;
    CPUMapping sMapping;
    std::unique_ptr<uint8_t[]> pauPlain;
};

// Lasts from the enqueue of a write to an object's storage until the write is done. Kernel variants that were compiled
// for the contents of a constant buffer are stale once the owner's stamp has changed.
class OCL_PendingWrite {
public:
    OCL_PendingWrite() = default;
    explicit OCL_PendingWrite(OCL_MemObject& sObject);
    OCL_PendingWrite(OCL_PendingWrite&&) = default;
    OCL_PendingWrite& operator=(OCL_PendingWrite other) noexcept
    {
        std::swap(m_psOwner, other.m_psOwner);
        return *this;
    }
    ~OCL_PendingWrite();

private:
    OCL_Ref<OCL_MemObject> m_psOwner;
};

// A map that has been enqueued and whose unmap has not.
struct OCL_MapRecord {
    void* pvPointer = nullptr;
    cl_map_flags uFlags = 0;
    bool bInShadowCopy = false; // the pointer lies in the map shadow copy, not in the object's own memory
    uint64_t uLevel = 0;
    uint64_t uOffset = 0; // the mapped bytes: rows of sExtent.uWidth bytes at these pitches
    OCL_Extent sExtent;
    uint64_t uRowPitch = 0;
    uint64_t uSlicePitch = 0;
    OCL_ChromaRows sChroma{}; // behind the rows of a whole planar image; none otherwise
};

struct OCL_BufferData {
    OCL_Ref<OCL_MemObject> psParent;
    OCL_List<OCL_MemObject*> sSubBuffers; // each holds a reference on this buffer
    bool bExternalMemory = false;         // a dma-buf, imported or exportable

    // In an owner: every image with a shadow that was made from it or from one of its sub-buffers, until that image is
    // destroyed. Each holds a reference on this buffer.
    OCL_List<OCL_MemObject*> sShadowedImages;
};

// What kernels find at the start of a pipe's meta-data block.
struct OCL_PipeHeader {
    DeviceAddress uPacketStore = 0;
    uint64_t uPosition = 0;
    uint32_t uMaxPackets = 0;
    uint32_t uFreePackets = 0;
    uint32_t uPacketSize = 0;
    uint32_t uPadding = 0;
};
static_assert(sizeof(OCL_PipeHeader) == 32);

struct OCL_PipeData {
    OCL_PipeHeader sHeader;
    OCL_DeviceMemInfo sPacketStore;
};

struct OCL_MemObject : _cl_mem {
    bool IsBuffer() const { return eType == CL_MEM_OBJECT_BUFFER; }
    bool IsImage() const { return OCL_IsImageType(eType); }
    OCL_MemObject* Parent() const { return psBuffer ? psBuffer->psParent.Get() : nullptr; }

    OCL_RefCount sRefCount;
    OCL_Context* psContext = nullptr;
    bool bRegistered = false;
    cl_mem_object_type eType = 0;
    cl_mem_flags uFlags = 0;
    uint64_t uAlignment = 0;
    uint64_t uSize = 0;
    uint64_t uOffset = 0; // in the parent of a sub-buffer, or in an SVM allocation or EGL image's memory
    OCL_HostPtrMode eHostPtrMode = OCL_HostPtrMode::Imported;
    std::vector<cl_mem_properties> aProperties; // with the terminator; empty when none were given

    // The owner of the storage is the object itself or one that it holds a reference on.
    OCL_MemObject* psOwner = this;
    uint64_t uOffsetInOwner = 0;

    // Used in an owner only. The mutex guards the storage against CPU access, the two flags, the two host copies, and
    // the maps of every object on the storage.
    Mutex sMutex;
    OCL_DeviceMemInfo sDeviceMem;
    OCL_Ref<OCL_SVMAllocation> psSVMAllocation; // takes the place of sDeviceMem
    uint8_t* pvUserHostPtr = nullptr;
    bool bHostNewer = false;
    bool bDeviceNewer = false;
    OCL_HostCopy sStagingCopy; // through which GPU-only memory is reached
    OCL_HostCopy sMapShadowCopy;
    std::atomic<uint64_t> uWriteStamp = 0; // both are kept by OCL_PendingWrite
    std::atomic<uint32_t> uPendingWrites = 0;

    std::vector<OCL_MapRecord> aMapRecords;
    std::atomic<uint32_t> uMapCount = 0; // of the maps that have run

    std::atomic<bool> bCPUDirty = false; // a clean is due before the GPU reads
    std::atomic<bool> bGPUDirty = false; // an invalidate is due before the CPU reads
    std::atomic<bool> bExternalMemoryAcquired = false;
    bool bMappedByAcquire = false; // the release closes the CPU mapping again; under the mutex

    OCL_List<OCL_DestructorCallback<cl_mem>> sDestructorCallbacks; // newest first

    // One of the three, by type.
    std::unique_ptr<OCL_BufferData> psBuffer;
    std::unique_ptr<OCL_ImageData> psImage;
    std::unique_ptr<OCL_PipeData> psPipe;
};

// CL_SUCCESS for a live object of the context, or of any context when none is given.
cl_int OCL_ValidateMemObject(cl_mem hObject, const OCL_Context* psContext = nullptr);

// A record with the data of its type, and without storage. Null when the host is out of memory.
std::unique_ptr<OCL_MemObject> OCL_NewMemObject(OCL_Context& sContext, cl_mem_object_type eType, cl_mem_flags uFlags,
                                                uint64_t uSize);

// Ends a creator: enters the object into its context, counts the application's reference and writes the status. Null,
// with the object destroyed, when the host is out of memory.
OCL_MemObject* OCL_RegisterMemObject(std::unique_ptr<OCL_MemObject> psObject, cl_int* piErrorCode);

const OCL_DeviceMemInfo& OCL_GetMemObjectDeviceMem(const OCL_MemObject& sObject);
ZOLSRVMemInfo* OCL_GetMemObjectAllocation(const OCL_MemObject& sObject);
uint64_t OCL_GetMemObjectRootOffset(const OCL_MemObject& sObject); // in that allocation
DeviceAddress OCL_GetMemObjectDevAddr(const OCL_MemObject& sObject);
bool OCL_IsMemObjectGpuInvisible(const OCL_MemObject& sObject);

// Each is null when the object has no such address. The host address is the user host pointer, else the CPU address.
uint8_t* OCL_GetMemObjectCPUAddress(const OCL_MemObject& sObject);
uint8_t* OCL_GetMemObjectUserHostPtr(const OCL_MemObject& sObject);
uint8_t* OCL_GetMemObjectHostAddress(const OCL_MemObject& sObject);

// A buffer whose storage is a dma-buf, imported or exportable, and the sub-buffers of one.
bool OCL_HasExternalMemory(const OCL_MemObject& sObject);

// The buffer whose CPU mapping starts at this pointer, or none.
OCL_Ref<OCL_MemObject> OCL_FindMappedMemObject(const OCL_Context& sContext, const void* pvPointer);

// Whether two objects lie on overlapping bytes of one storage.
bool OCL_SharesBytes(const OCL_MemObject& sA, const OCL_MemObject& sB);

using OCL_MemObjectRefs = std::vector<OCL_Ref<OCL_MemObject>>;

// Adds every other image with a shadow whose bytes overlap the object's. CL_OUT_OF_HOST_MEMORY when the list cannot
// grow; what was added stays.
cl_int OCL_GetShadowedImagesOn(const OCL_MemObject& sObject, OCL_MemObjectRefs& aImages);

inline ScopedLock OCL_LockMemObject(const OCL_MemObject& sObject)
{
    return ScopedLock(sObject.psOwner->sMutex);
}

// Locks two objects in the order of their owners' addresses, and a shared owner once.
class [[nodiscard]] OCL_MemObjectPairLock {
public:
    OCL_MemObjectPairLock(const OCL_MemObject& sA, const OCL_MemObject& sB);

private:
    ScopedLock m_first;
    ScopedLock m_second;
};
