/*
 * Builds a device on an open services connection and takes it down again. OCL_CreateDevice runs
 * its steps in order of need: the memory context yields the heaps, and the code heaps are made
 * from their handles and base addresses. Each step leaves its result in OCL_Device and the first
 * failure ends the build without any undoing. The destructor therefore copes with a device built
 * only in part, testing the service handles before it releases them and closing the connection
 * last.
 */
#include "opencl/core/device.h"

#include <algorithm>

#include "opencl/commands/internal_kernels.h"
#include "opencl/commands/kick_tracker.h"
#include "opencl/core/build_identity.h"
#include "opencl/core/global_context.h"
#include "opencl/memory/coherence.h"
#include "platform/services/dma.h"
#include "platform/services/trace.h"

namespace {

// The name under which the steps of building a device report.
constexpr char kReporter[] = "OCL_CreateDevices";

// One row of the table below: the slot in the device, the name and size of the allocation, and the
// flags that also decide whether the CPU maps it.
struct StaticBufferDesc {
    OCL_StaticBuffer eSlot;
    const char* pszName;
    uint64_t uSize;
    cl_mem_flags uFlags;
};

constexpr StaticBufferDesc kStaticBuffers[] = {
    {OCL_StaticBuffer::Robustness, "Robustness Buffer", 8, CL_MEM_WRITE_ONLY},
    {OCL_StaticBuffer::BorderColourTable, "Border Colour Table", 512 * 1024, kGPUInputMemFlags},
    {OCL_StaticBuffer::FenceKernelStore, "IDF/WDF Kernel Store Mem", 128, CL_MEM_WRITE_ONLY | CL_MEM_HOST_NO_ACCESS},
    {OCL_StaticBuffer::FenceShareds, "IDF/WDF Shareds", 48, kGPUInputMemFlags},
    {OCL_StaticBuffer::StaticControlStream, "OpenCL Static Control Stream", 68, kGPUInputMemFlags},
    {OCL_StaticBuffer::MCUFlushShareds, "MCU Flush Shareds", 32, kGPUInputMemFlags},
};

// The one shared register of the MCU flush program that is not 0; only the hardware knows its meaning.
constexpr size_t kMCUFlushControlOffset = 20;
constexpr uint32_t kMCUFlushControl = 0x8000;

bool OCL_CreateStaticBuffer(OCL_Device& sDevice, const StaticBufferDesc& sDesc)
{
    OCL_DeviceMemInfo& sBuffer = sDevice.StaticBuffer(sDesc.eSlot);
    // The description has to be complete before the allocation, which gets nothing else to go by.
    sBuffer = {.psDevice = &sDevice, .pszName = sDesc.pszName, .uSize = sDesc.uSize, .uFlags = sDesc.uFlags};
    if (OCL_AllocDeviceMem(sBuffer) != ZOLSRV_OK)
        return false;
    // A buffer that needs no CPU mapping is finished here, and its contents are not cleared.
    if (!OCL_MemFlagsNeedCPUMapping(sDesc.uFlags))
        return true;
    if (!OCL_MapDeviceMem(sBuffer)) {
        // The allocation stays in its slot on this failure; the device's destructor frees every
        // slot.
        NJ_ERROR("Failed to map allocation into host side");
        return false;
    }

    std::memset(sBuffer.sMapping.Get(), 0, sDesc.uSize);
    // Byte 20 is the sixth of the eight 32-bit words in this 32-byte buffer; the other seven keep
    // the zero just written.
    if (sDesc.eSlot == OCL_StaticBuffer::MCUFlushShareds)
        StoreUnaligned(sBuffer.sMapping.Get() + kMCUFlushControlOffset, kMCUFlushControl);
    // The clean follows all the CPU writes, so it covers the zeros and the control word. Data
    // written after it could remain in the CPU cache, where the GPU may not see it.
    OCL_AddDeviceMemCacheOp(sBuffer, 0, sDesc.uSize, CacheOp::Clean);
    // The robustness buffer alone keeps its CPU mapping after this function; the others are not
    // written through theirs again.
    if (sDesc.eSlot != OCL_StaticBuffer::Robustness)
        sBuffer.sMapping.Reset();
    return true;
}

bool CreateStaticBuffers(OCL_Device& sDevice)
{
    // all_of stops at the first buffer that fails, so the later rows are then never allocated.
    return std::ranges::all_of(kStaticBuffers,
                               [&](const StaticBufferDesc& sDesc) { return OCL_CreateStaticBuffer(sDevice, sDesc); });
}

bool FindHeap(const OCL_Device& sDevice, const char* pszName, ZOLSRV_HEAP& hHeap)
{
    if (ZOLSRVFindHeapByName(sDevice.hMemContext, pszName, &hHeap) == ZOLSRV_OK)
        return true;
    NJ_FATAL("Couldn't find %s heap", pszName);
    return false;
}

bool FindHeapBase(ZOLSRV_HEAP hHeap, const char* pszName, DeviceAddress& uBase)
{
    if (ZOLSRVDevmemGetHeapBaseDevVAddr(hHeap, &uBase) == ZOLSRV_OK)
        return true;
    NJ_FATAL("Couldn't find %s base address", pszName);
    return false;
}

bool CreateMemContext(OCL_Device& sDevice)
{
    // Like the services' calls, this one answers nonzero on failure.
    if (TYXCreateDeviceMemContext(sDevice.hConnection, &sDevice.hMemContext, &sDevice.pvMemContextPrivateData)) {
        NJ_FATAL("%s: Couldn't create device memory context for GPU %p", kReporter, static_cast<void*>(&sDevice));
        return false;
    }
    sDevice.sTransferSetup.hMemContext = sDevice.hMemContext;

    OCL_DeviceHeaps& sHeaps = sDevice.sHeaps;
    const SVMSupport eSVM = ZOLSRVGetSVMAllocationSupport(sDevice.hConnection);
    const bool bHasSVM = eSVM == SVMSupport::Partial || eSVM == SVMSupport::Full;
    // The chain asks for a base address only after the handle of that heap has been found. The SVM
    // heap is required only with partial or full support; otherwise its handle is left as it was.
    return FindHeap(sDevice, HeapName::PDS, sHeaps.hPDS) && FindHeap(sDevice, HeapName::USC, sHeaps.hUSCCode) &&
           FindHeap(sDevice, HeapName::General, sHeaps.hGeneral) &&
           FindHeap(sDevice, HeapName::TextureState, sHeaps.hTextureState) &&
           (!bHasSVM || FindHeap(sDevice, HeapName::GeneralSVM, sHeaps.hGeneralSVM)) &&
           FindHeapBase(sHeaps.hPDS, HeapName::PDS, sHeaps.uPDSBase) &&
           FindHeapBase(sHeaps.hUSCCode, HeapName::USC, sHeaps.uUSCBase);
}

bool CreateCodeHeaps(OCL_Device& sDevice)
{
    const OCL_DeviceHeaps& sHeaps = sDevice.sHeaps;
    sDevice.psUSCCodeHeap =
        UCH_MemHeapCreate(MemHeapKind::USC_CODE, sHeaps.hUSCCode, sHeaps.uUSCBase, HeapChunks::AlwaysLarge);
    sDevice.psPDSCodeHeap =
        UCH_MemHeapCreate(MemHeapKind::PDS_CODE, sHeaps.hPDS, sHeaps.uPDSBase, HeapChunks::AlwaysLarge);
    // Both heaps are attempted before the test, so one may exist when the other failed. The
    // destructor resets both.
    if (sDevice.psUSCCodeHeap && sDevice.psPDSCodeHeap)
        return true;
    NJ_FATAL("Failed to create USC or PDS code heap");
    return false;
}

bool CreateSyncServices(OCL_Device& sDevice)
{
    // Each condition is true on failure, so the chain ends at the first step that fails and only
    // the last else means success. The batch can be started only once it has been created.
    if (ZOLSRVAcquireGlobalEventHandle(sDevice.hConnection, &sDevice.hGlobalEvent))
        NJ_ERROR("Couldn't get event object");
    else if (ZOLSRVDevVarContextCreate(sDevice.hConnection, &sDevice.hDevVarContext))
        NJ_FATAL("%s: Failed to create dev var context", kReporter);
    else if (ZOLSRVCacheOpBatchCreate(sDevice.hConnection, &sDevice.hCacheBatch))
        NJ_ERROR("%s: Failed to create cache batch op", kReporter);
    else if (ZOLSRVCacheOpBatchStart(sDevice.hCacheBatch))
        NJ_ERROR("%s: Failed to start batch op", kReporter);
    else
        return true;
    return false;
}

bool CreateDMAContexts(OCL_Device& sDevice)
{
    if (ZOLSRVCreateDmaTransferContext(sDevice.hConnection, &sDevice.hDMAContext))
        NJ_ERROR("%s: Couldn't create DMA context", kReporter);
    else if (ZOLSRVCreateAXIDmaTransferContext(sDevice.hConnection, &sDevice.hAXIDMAContext))
        NJ_ERROR("%s: Couldn't create AXI DMA context", kReporter);
    else
        return true;
    return false;
}

// A mask of 0 selects every core. A device that cannot report its cores is held to the first.
uint32_t GetCoreMask(const OCL_Device& sDevice)
{
    uint32_t uCores = 0;
    // Only the success of the query matters; the number of cores it reports is not used. An error
    // gives 1, which is bit 0 alone.
    return ZOLSRVGetMultiCoreInfo(sDevice.hConnection, 0, &uCores, nullptr) == ZOLSRV_OK ? 0 : 1;
}

void DestroyKickTrackers(OCL_Device& sDevice)
{
    for (OCL_KickTracker& sTracker : sDevice.asKickTrackers) {
        // The transfer context goes before the tracker it belongs to. A failure is logged and the
        // tracker is destroyed all the same.
        if (!OCL_DestroyTrackerTransferContext(sTracker))
            NJ_ERROR("%s: Couldn't destroy transfer queue", "OCL_DestroyTransferQueue");
        OCL_DestroyKickTracker(sTracker);
    }
}

} // namespace

// Needs hConnection to be set, since the queries below use it. After false the device is
// incomplete and fit only for destruction.
bool OCL_CreateDevice(OCL_Device& sDevice)
{
    if (sDevice.sKickMutex.Create() != ZOLSRV_OK) {
        NJ_ERROR("Failed to create kick mutex");
        return false;
    }
    sDevice.uCoreMask = GetCoreMask(sDevice);
    // The API trace tests bits 1 and 2 of this value for its start and end events.
    sDevice.uTraceSwitch = ZOLSRVGetClientEventFilter(sDevice.hConnection, EventClass::OpenCL);
    // The copies write 12 and 7 characters without a NUL, and the remaining bytes of each array
    // keep what they held.
    std::ranges::copy(kCoreIdentifier, sDevice.acDeviceUUID.begin());
    std::ranges::copy(kDriverBuildNumber, sDevice.acDriverUUID.begin());

    if (!CreateMemContext(sDevice) || !CreateCodeHeaps(sDevice) || !CreateSyncServices(sDevice) ||
        !CreateStaticBuffers(sDevice) || !OCL_CreateInternalKernels(sDevice))
        return false;
    if (!OCL_CreateKickTracker(nullptr, sDevice)) {
        NJ_ERROR("%s: Failed to create kick tracker", kReporter);
        return false;
    }
    // With DMA switched off the device is complete here. Its two DMA handles are then not created,
    // and the destructor passes over null ones.
    return !OCL_GetSettings().bUseDMA || CreateDMAContexts(sDevice);
}

OCL_Device::OCL_Device() = default;

// The members that own device memory are emptied by hand, because they must go before the memory context does.
OCL_Device::~OCL_Device()
{
    DestroyKickTrackers(*this);
    // The loop covers all slots, including those that a failed build never reached.
    for (OCL_DeviceMemInfo& sBuffer : asStaticBuffers)
        OCL_FreeDeviceMem(sBuffer);
    psInternalKernels.reset();
    psUSCCodeHeap.reset();
    psPDSCodeHeap.reset();

    if (hGlobalEvent && ZOLSRVReleaseGlobalEventHandle(hConnection, hGlobalEvent) != ZOLSRV_OK)
        NJ_ERROR("Couldn't release the event handle");
    if (hDevVarContext)
        ZOLSRVDevVarContextDestroy(hDevVarContext);
    if (hCacheBatch) {
        // Cache operations still gathered in the batch are executed before it is destroyed, so
        // they are not lost with it.
        ZOLSRVCacheOpBatchExec(hCacheBatch, kNoTimeline);
        ZOLSRVCacheOpBatchDestroy(hCacheBatch);
    }
    if (hMemContext)
        TYXReleaseDeviceMemContext(hMemContext);
    for (const ZOLSRV_DMA_CONTEXT hContext : {hDMAContext, hAXIDMAContext}) {
        if (hContext)
            ZOLSRVDestroyDmaTransferContext(hContext);
    }
    // The disconnect comes last because the releases above work on the connection or on contexts
    // created through it.
    if (hConnection && ZOLSRVDisconnect(hConnection) != ZOLSRV_OK)
        NJ_ERROR("Couldn't disconnect from services");
}
