// The client events that bracket every entry point. They are written under the global mutex, and only when the
// device's trace switch asks for them, so an untraced call takes no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "opencl/core/objects.h"

enum class TraceId : uint32_t {
    GetPlatformIDs = 54,
    GetPlatformInfo = 55,
    GetDeviceIDs = 56,
    GetDeviceInfo = 57,
    CreateContext = 58,
    CreateContextFromType = 59,
    RetainContext = 60,
    ReleaseContext = 61,
    GetContextInfo = 62,
    CreateCommandQueue = 63,
    RetainCommandQueue = 64,
    ReleaseCommandQueue = 65,
    GetCommandQueueInfo = 66,
    SetCommandQueueProperty = 67,
    CreateBuffer = 68,
    CreateImage = 69,
    CreateImage2D = 70,
    RetainMemObject = 72,
    ReleaseMemObject = 73,
    GetSupportedImageFormats = 74,
    GetMemObjectInfo = 75,
    GetImageInfo = 76,
    CreateSampler = 77,
    RetainSampler = 78,
    ReleaseSampler = 79,
    GetSamplerInfo = 80,
    CreateProgramWithSource = 81,
    CreateProgramWithBinary = 82,
    RetainProgram = 83,
    ReleaseProgram = 84,
    BuildProgram = 85,
    GetProgramInfo = 87,
    GetProgramBuildInfo = 88,
    CreateKernel = 89,
    CreateKernelsInProgram = 90,
    RetainKernel = 91,
    ReleaseKernel = 92,
    SetKernelArg = 93,
    GetKernelInfo = 94,
    GetKernelWorkGroupInfo = 95,
    WaitForEvents = 96,
    GetEventInfo = 97,
    RetainEvent = 98,
    ReleaseEvent = 99,
    GetEventProfilingInfo = 100,
    Flush = 101,
    Finish = 102,
    EnqueueReadBuffer = 103,
    EnqueueWriteBuffer = 104,
    EnqueueCopyBuffer = 105,
    EnqueueReadImage = 106,
    EnqueueWriteImage = 107,
    EnqueueCopyImage = 108,
    EnqueueCopyImageToBuffer = 109,
    EnqueueCopyBufferToImage = 110,
    EnqueueMapBuffer = 111,
    EnqueueMapImage = 112,
    EnqueueFillImage = 113,
    EnqueueUnmapMemObject = 114,
    EnqueueNDRangeKernel = 115,
    EnqueueNativeKernel = 117,
    EnqueueMarker = 118,
    EnqueueWaitForEvents = 119,
    EnqueueBarrier = 120,
    CreateSubBuffer = 121,
    EnqueueReadBufferRect = 122,
    EnqueueWriteBufferRect = 123,
    EnqueueCopyBufferRect = 124,
    SetUserEventStatus = 125,
    EnqueueFillBuffer = 126,
    EnqueueMigrateMemObjects = 127,
    CreateSubDevices = 128,
    EnqueueMarkerWithWaitList = 131,
    EnqueueBarrierWithWaitList = 132,
    CreateProgramWithBuiltInKernels = 133,
    CompileProgram = 134,
    LinkProgram = 135,
    GetKernelArgInfo = 137,
    CreateFromEGLImageKHR = 138,
    EnqueueAcquireEGLObjectsKHR = 139,
    EnqueueReleaseEGLObjectsKHR = 140,
    CreateSamplerWithProperties = 141,
    CreateCommandQueueWithProperties = 144,
    CreatePipe = 145,
    GetPipeInfo = 146,
    EnqueueSVMFree = 147,
    EnqueueSVMMap = 148,
    EnqueueSVMUnmap = 149,
    EnqueueSVMMemcpy = 150,
    EnqueueSVMMemFill = 151,
    SetKernelArgSVMPointer = 152,
    EnqueueGenerateMipmapQAV = 153,
    SetEventCallback = 154,
    CreateProgramWithIL = 155,
    SetProgramSpecializationConstant = 156,
    SetupNDRangeKernel = 158,
    CreateKernelInner = 159,
    FlushQueue = 160,
    KickCDM = 161,
    SubmitCompute = 164,
    GetKernelSubGroupInfo = 165,
    EnqueueWaitSemaphoresKHR = 168,
    EnqueueSignalSemaphoresKHR = 169,
    ImportMemoryARM = 171,
};

// Bits of OCL_Device::uTraceSwitch.
inline constexpr uint32_t kTraceStartEvents = 1u << 1;
inline constexpr uint32_t kTraceEndEvents = 1u << 2;

// What a command queue or a kernel shows of itself in the trace.
struct OCL_TracedObject {
    OCL_Device* psDevice = nullptr; // null: the default device
    uint32_t uId = 0;
};

struct OCL_APITraceEvent {
    uint32_t uReserved0;
    uint32_t uObjectId;
    uint32_t uThreadId;
    uint32_t uKickCounter;
    uint32_t uReserved16;
    TraceId eId;
    char szText[40];
};
static_assert(sizeof(OCL_APITraceEvent) == 64 && offsetof(OCL_APITraceEvent, szText) == 24);

void OCL_TraceAPIStart(TraceId eId, OCL_TracedObject sObject, const char* pszName);
void OCL_TraceAPIEnd(TraceId eId, OCL_TracedObject sObject);

// Writes an end event with an empty text whose record is extended by the payload, when the device traces end events.
// It takes no lock. Payloads: queue creation {u32, 0, u64}; kernel creation {u32, u32 n, n bytes}; a kick {u32 n,
// n x u32}; a compute submission nine u32.
void OCL_WriteTraceEndEvent(const OCL_Device& sDevice, TraceId eId, uint32_t uObjectId, uint32_t uKickCounter,
                            std::span<const std::byte> payload);

// Brackets a scope. It must not begin or end under the global mutex.
class APITrace {
public:
    explicit APITrace(TraceId eId, OCL_TracedObject sObject = {}, const char* pszName = "")
        : m_eId(eId), m_sObject(sObject)
    {
        OCL_TraceAPIStart(eId, sObject, pszName);
    }
    APITrace(const APITrace&) = delete;
    APITrace& operator=(const APITrace&) = delete;
    ~APITrace() { OCL_TraceAPIEnd(m_eId, m_sObject); }

private:
    TraceId m_eId;
    OCL_TracedObject m_sObject;
};
