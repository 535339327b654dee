// Platforms and devices. Their records are written only during start-up and teardown, except the kick trackers, which
// the kick mutex guards.
#pragma once

#include <array>
#include <memory>
#include <span>

#include "common/services/heap.h"
#include "common/services/mutex.h"
#include "opencl/commands/fault.h"
#include "opencl/commands/kick_tracker.h"
#include "opencl/core/objects.h"
#include "opencl/memory/device_memory.h"
#include "platform/transfer_request.h"

struct OCL_InternalKernels;

enum class OCL_StaticBuffer : uint32_t {
    BorderColourTable,
    FenceKernelStore,
    FenceShareds,
    StaticControlStream,
    Robustness, // stays mapped
    MCUFlushShareds,
    Count,
};

struct OCL_DeviceHeaps {
    ZOLSRV_HEAP hUSCCode = nullptr;
    ZOLSRV_HEAP hGeneral = nullptr;
    ZOLSRV_HEAP hPDS = nullptr;
    ZOLSRV_HEAP hGeneralSVM = nullptr; // null without SVM support
    ZOLSRV_HEAP hTextureState = nullptr;
    DeviceAddress uUSCBase = 0;
    DeviceAddress uPDSBase = 0;
};

struct OCL_Device : _cl_device_id {
    OCL_Device();
    ~OCL_Device();

    OCL_DeviceMemInfo& StaticBuffer(OCL_StaticBuffer eSlot) { return asStaticBuffers[static_cast<size_t>(eSlot)]; }

    OCL_Platform* psPlatform = nullptr;
    ZOLSRV_CONNECTION hConnection = nullptr;
    ZOLSRV_MEM_CONTEXT hMemContext = nullptr;
    void* pvMemContextPrivateData = nullptr;
    OCL_DeviceHeaps sHeaps;
    ZOLSRV_EVENT hGlobalEvent = nullptr;
    UCHMemHeapPtr psUSCCodeHeap;
    UCHMemHeapPtr psPDSCodeHeap;
    ZOLSRV_DEVVAR_CONTEXT hDevVarContext = nullptr;
    uint32_t uCoreMask = 0;                   // 0 means all cores
    ZOLSRV_CACHE_BATCH hCacheBatch = nullptr; // under the global cache-operation mutex
    ZOLSRV_DMA_CONTEXT hDMAContext = nullptr; // this and the next are null unless UseDMA is on
    ZOLSRV_DMA_CONTEXT hAXIDMAContext = nullptr;
    TYXTransferContextSetup sTransferSetup;

    Mutex sKickMutex;
    std::array<OCL_KickTracker, kKickTrackerCount> asKickTrackers;
    std::array<OCL_DeviceMemInfo, static_cast<size_t>(OCL_StaticBuffer::Count)> asStaticBuffers;
    std::unique_ptr<OCL_InternalKernels> psInternalKernels;
    OCL_CDMEntries sCDMEntries;
    OCL_GPUFault sLastError; // the newest that the services reported; under the global mutex

    std::array<char, CL_UUID_SIZE_KHR> acDeviceUUID{};
    std::array<char, CL_UUID_SIZE_KHR> acDriverUUID{};
    uint64_t uLUID = 0;
    uint32_t uTraceSwitch = 0; // kTraceStartEvents, kTraceEndEvents
};

// One for each GPU, with that GPU as its only device.
struct OCL_Platform : _cl_platform_id {
    uint32_t uIndex = 0;
    uint32_t uServicesDeviceId = 0;
    OCL_Device sDevice;
};

// Builds a connected device. What a failure leaves behind goes with the record.
bool OCL_CreateDevice(OCL_Device& sDevice);

bool OCL_IsPlatformValid(cl_platform_id hPlatform);
bool OCL_IsDeviceValid(cl_device_id hDevice);
bool OCL_IsDeviceListValid(std::span<const cl_device_id> devices);

// A platform has one device, which a list may name more than once.
bool OCL_IsSingleDevice(std::span<const cl_device_id> devices);

// CL_SUCCESS when the type asks for the GPU, CL_DEVICE_NOT_FOUND when it asks only for other kinds.
cl_int OCL_CheckDeviceType(cl_device_type uType);
