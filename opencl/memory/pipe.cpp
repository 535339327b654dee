// Pipes: a meta-data block, which is the object's own storage, and a packet store that the block points at.

#include "opencl/core/api_trace.h"
#include "opencl/core/entry_points.h"
#include "opencl/memory/coherence.h"

namespace {

constexpr uint64_t kPipeMetaDataSize = 168;
constexpr uint64_t kPacketStorePadding = 4;

// Overwrites the whole descriptor before it allocates, so sMemory must not own a block yet. A
// failure is logged here, and callers need only pass on the false.
bool AllocateBlock(OCL_DeviceMemInfo& sMemory, const OCL_MemObject& sPipe, const char* pszName, uint64_t uSize,
                   cl_mem_flags uFlags)
{
    sMemory = {.psDevice = sPipe.psContext->psDevice,
               .pszName = pszName,
               .uSize = uSize,
               .uAlignment = kBufferAlignment,
               .uFlags = uFlags};
    if (OCL_AllocDeviceMem(sMemory) == ZOLSRV_OK)
        return true;
    NJ_ERROR("Failed to allocate device memory.");
    return false;
}

// Expects sPipe.uSize to hold packet size times packet count already: 100 packets of 16 bytes make
// 1600, and the store is requested with 1604 bytes. A failure undoes nothing here; the caller
// gives up the half-built object.
bool AllocateStorage(OCL_MemObject& sPipe, cl_mem_flags uStoreFlags, cl_uint uPacketSize, cl_uint uMaxPackets)
{
    OCL_DeviceMemInfo& sMetaData = sPipe.sDeviceMem;
    OCL_PipeData& sData = *sPipe.psPipe;
    if (!AllocateBlock(sMetaData, sPipe, "OpenCL Pipe Meta Data", kPipeMetaDataSize, CL_MEM_READ_WRITE) ||
        !OCL_MapDeviceMem(sMetaData) ||
        !AllocateBlock(sData.sPacketStore, sPipe, "OpenCL Pipe", sPipe.uSize + kPacketStorePadding, uStoreFlags))
        return false;

    // The store has to exist by now, because its device address goes into the header. All packets
    // count as free, so the pipe begins empty.
    sData.sHeader = {.uPacketStore = sData.sPacketStore.DevAddr(),
                     .uMaxPackets = uMaxPackets,
                     .uFreePackets = uMaxPackets,
                     .uPacketSize = uPacketSize};
    // Clearing must come before the header is stored, or it would wipe it. The bytes after the
    // header stay zero.
    std::memset(sMetaData.sMapping.Get(), 0, kPipeMetaDataSize);
    StoreUnaligned(sMetaData.sMapping.Get(), sData.sHeader);
    // Writes the CPU's cached bytes back so that the device reads the finished block, which is why
    // it follows both writes.
    OCL_AddDeviceMemCacheOp(sMetaData, 0, kPipeMetaDataSize, CacheOp::Clean);
    sPipe.eHostPtrMode = OCL_HostPtrMode::DeviceStorage;
    sPipe.uAlignment = kBufferAlignment;
    return true;
}

} // namespace

cl_mem QAV_clCreatePipe(cl_context hContext, cl_mem_flags uFlags, cl_uint uPacketSize, cl_uint uMaxPackets,
                        const cl_pipe_properties* pProperties, cl_int* piErrorCode)
{
    constexpr cl_mem_flags kPipeFlags = CL_MEM_READ_WRITE | CL_MEM_HOST_NO_ACCESS;
    if (!OCL_GetGlobalContext())
        return OCL_Fail(piErrorCode, CL_OUT_OF_RESOURCES);

    const APITrace trace(TraceId::CreatePipe);
    if (!OCL_IsContextValid(hContext)) {
        NJ_ERROR("Invalid context specified in clCreatePipe (%p)", static_cast<void*>(hContext));
        return OCL_Fail(piErrorCode, CL_INVALID_CONTEXT);
    }
    if (uPacketSize == 0 || uPacketSize > kMaxPipePacketSize || uMaxPackets == 0)
        return OCL_Fail(piErrorCode, CL_INVALID_PIPE_SIZE);
    // Only a null pointer passes; a list is refused even when it has no entries.
    if (pProperties)
        return OCL_Fail(piErrorCode, CL_INVALID_VALUE);
    if (uFlags & ~kPipeFlags) {
        NJ_ERROR("Invalid flags.");
        return OCL_Fail(piErrorCode, CL_INVALID_VALUE);
    }

    // The product is widened first: 268435456 packets of 16 bytes make 4294967296, which would
    // wrap to 0 in 32 bits.
    std::unique_ptr<OCL_MemObject> psPipe = OCL_NewMemObject(*FromHandle(hContext), CL_MEM_OBJECT_PIPE,
                                                             CL_MEM_READ_WRITE, uint64_t{uPacketSize} * uMaxPackets);
    if (!psPipe) {
        NJ_ERROR("Failed to allocate psMemPipe in clCreatePipe.");
        return OCL_Fail(piErrorCode, CL_MEM_OBJECT_ALLOCATION_FAILURE);
    }
    // Flags of zero are accepted and stand for both defaults.
    if (!AllocateStorage(*psPipe, uFlags ? uFlags : kPipeFlags, uPacketSize, uMaxPackets))
        return OCL_Fail(piErrorCode, CL_MEM_OBJECT_ALLOCATION_FAILURE);
    if (psPipe->sMutex.Create() != ZOLSRV_OK) {
        NJ_ERROR("Failed to create pipe mutex.");
        return OCL_Fail(piErrorCode, CL_OUT_OF_HOST_MEMORY);
    }

    // Ownership leaves psPipe here, so later code may use only the returned pointer.
    OCL_MemObject* psRegistered = OCL_RegisterMemObject(std::move(psPipe), piErrorCode);
    if (!psRegistered)
        NJ_ERROR("Failed to append pipe to context");
    return psRegistered;
}
