// The one driver-wide record, made by the first call that needs it and torn down when the process exits. Fields
// without a lock of their own are written only during start-up and teardown.
#pragma once

#include <atomic>
#include <memory>
#include <span>
#include <vector>

#include "opencl/commands/device_enqueue.h"
#include "opencl/commands/launched_callbacks.h"
#include "opencl/commands/profiling_clock.h"
#include "opencl/commands/running_workers.h"
#include "opencl/core/deferred_tasks.h"
#include "opencl/core/device.h"
#include "opencl/core/egl_library.h"
#include "opencl/core/list.h"
#include "opencl/core/ref_count.h"
#include "opencl/core/settings.h"
#include "opencl/programs/compiler_module.h"

struct CorvexContext;
struct OCL_AnalysisFile;
struct PSCContext;

struct OCL_GlobalContext {
    OCL_GlobalContext();
    ~OCL_GlobalContext();

    OCL_TaskContext& TaskContext(OCL_TaskContextIndex eIndex) { return asTaskContexts[static_cast<size_t>(eIndex)]; }

    Mutex sGlobalMutex;  // loading the two libraries, the kick counter and the API trace
    Mutex sCacheOpMutex; // held only around one addition to a cache batch, or one run of it
    Mutex sPSCMutex;     // every use of psPSCContext

    OCL_Settings sSettings;
    std::vector<OCL_Platform> asPlatforms;
    uint32_t uCoreCount = 0; // the largest of any device; 0 while the devices are built
    uint64_t uVideoMemorySize = 0;

    OCL_List<OCL_Context*> sContexts;
    OCL_List<OCL_Event*> sUnusedEvents;       // swept by OCL_FreeUnusedEvents
    OCL_LaunchedCallbacks sLaunchedCallbacks; // before the task contexts, whose release calls them
    OCL_ProfilingClock sProfilingClock;       // before the task contexts, whose last commands may still end
    std::array<OCL_TaskContext, kGlobalTaskContextCount> asTaskContexts;
    OCL_RunningWorkers sRunningWorkers;

    std::unique_ptr<PSCContext> psPSCContext;
    CorvexContext* hCorvexContext = nullptr;
    CompilerModule sCompiler;
    OCL_EGLLibrary sEGLLibrary;
    std::unique_ptr<OCL_AnalysisFile> psAnalysisFile; // null unless DumpShaderAnalysis is on
    std::unique_ptr<OCL_DeviceEnqueueMemory> psDeviceEnqueueMemory;

    std::atomic<uint32_t> uLiveObjects = 0;
    std::atomic<uint32_t> uKickCounter = 1;
    std::atomic<bool> bLastKickSingleCore = false;
    std::atomic<bool> bExiting = false;
};

// For entry points: null before start-up has finished and after teardown.
OCL_GlobalContext* OCL_GetGlobalContext();

// Starts the driver unless it is running. Null on failure, after which the next call tries again.
OCL_GlobalContext* OCL_InitializeGlobalContext();

// For code that runs on behalf of a device or of a valid object, which includes start-up and teardown.
OCL_GlobalContext& OCL_Global();

inline const OCL_Settings& OCL_GetSettings()
{
    return OCL_Global().sSettings;
}

inline OCL_Device& OCL_GetDefaultDevice()
{
    return OCL_Global().asPlatforms.front().sDevice;
}

// The largest buffer that the device promises.
uint64_t OCL_GetMaxAllocationSize();
