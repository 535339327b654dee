// Start-up and teardown, the way into the library, platforms, devices and contexts.
#include <CL/cl_icd.h>
#include <dlfcn.h>
#include <poll.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "opencl/core/api_trace.h"
#include "opencl/core/egl_interop.h"
#include "opencl/core/entry_points.h"
#include "tests/support/cl/cl_fixture.h"

namespace {

using Core = CLTest;

// Registered before start-up, so that it runs after the library's own exit handler.
void ExpectCleanTeardown()
{
    // Handlers run in reverse order of registration, so this one must be registered before the
    // library registers its own. A gtest assertion made this late would no longer change the exit
    // status, so the outcome is worked out by hand.
    std::atexit([] {
        // After the library's exit handler has run, it must turn down even a made-up, non-null
        // device handle and no longer hand out extension functions.
        const bool bGone = clReleaseDevice(reinterpret_cast<cl_device_id>(8)) == CL_INVALID_DEVICE &&
                           !clGetExtensionFunctionAddressForPlatform(nullptr, "clImportMemoryARM");
        const testing::AssertionResult clean = NothingLeaked();
        if (bGone && clean && sim::TakeFaults().empty())
            return;
        std::fprintf(stderr, "teardown was not clean: %s\n", clean.message());
        // Calling exit again from an exit handler is undefined behaviour. _Exit ends the process
        // at once with a failing status and skips the handlers still to run.
        std::_Exit(EXIT_FAILURE);
    });
}

// Makes one step of start-up fail at a time, moving on by one step in each pass, until a pass gets
// through with nothing left to fail. If start-up made 35 calls, passes 1 to 35 would fail and pass
// 36 would end the loop.
TEST_F(Core, EveryFailedStepOfStartUpUnwindsAndARetrySucceeds)
{
    sim::CaptureMessages();
    sim::TakeFaults(); // makes the stand-in's own state before the handler is registered
    ExpectCleanTeardown();
    uint32_t uNth = 1;
    for (cl_uint uCount = 0;; ++uNth) {
        sim::FailCall("*", uNth, sim::kEveryCall);
        const cl_int iStatus = clGetPlatformIDs(0, nullptr, &uCount);
        // Gives the name of the call that failed, or an empty string if start-up finished before
        // reaching call uNth. The name labels the assertions below.
        const std::string failed = sim::StopFailing();
        if (iStatus == CL_SUCCESS) {
            EXPECT_EQ(failed, "");
            break;
        }
        ASSERT_EQ(iStatus, CL_DEVICE_NOT_FOUND) << failed;
        // Checked in each pass, so a leak is pinned to the step that caused it and cannot pile up
        // over the retries.
        ASSERT_TRUE(NothingLeaked()) << failed;
    }
    // The break skips the increment, so uNth is still the number of the successful pass and at
    // least 30 passes failed before it. This keeps the test from passing when hardly any calls
    // were intercepted.
    EXPECT_GT(uNth, 30u);
    // A write and a read show that the library works in the same process after all the failed
    // attempts.
    EXPECT_EQ(Read(NewBuffer(std::vector<uint8_t>{1, 2})), (std::vector<uint8_t>{1, 2}));
}

TEST_F(Core, RacingFirstCallsShareOnePlatformAndExitLeavesLiveObjectsAlone)
{
    std::array<cl_platform_id, 6> platforms{};
    {
        // The jthreads join when this block ends, so every element is written before the
        // comparison below. Each thread writes only its own element and needs no lock.
        std::vector<std::jthread> threads;
        for (cl_platform_id& hPlatform : platforms)
            threads.emplace_back([&] { EXPECT_CL(clGetPlatformIDs(1, &hPlatform, nullptr)); });
    }
    EXPECT_THAT(platforms, testing::Each(Platform()));

    // The extra references taken below are not given back by this test, and the fill is not waited
    // for, so the process exits with a live buffer and queue.
    const cl_mem hBuffer = NewBuffer(64);
    const uint8_t uPattern = 1;
    EXPECT_CL(clEnqueueFillBuffer(Queue(), hBuffer, &uPattern, 1, 0, 64, 0, nullptr, nullptr));
    EXPECT_CL(clRetainMemObject(hBuffer));
    EXPECT_CL(clRetainCommandQueue(Queue()));
}

TEST_F(Core, RenderNodesHideOtherDevicesAndNoDeviceFailsStartUp)
{
    sim::CaptureMessages();
    cl_uint uCount = 0;
    // The machine has to be changed before the first call into the library, because that call runs
    // start-up and looks for devices.
    sim::TheMachine().deviceIndices = {};
    EXPECT_EQ(clGetPlatformIDs(0, nullptr, &uCount), CL_DEVICE_NOT_FOUND);
    EXPECT_TRUE(WasLogged("No devices detected"));

    // Starts as CL_SUCCESS, so the error expected below can only come from the call itself.
    cl_int iError = CL_SUCCESS;
    EXPECT_EQ(clCreateContextFromType(nullptr, CL_DEVICE_TYPE_GPU, nullptr, nullptr, &iError), nullptr);
    EXPECT_EQ(iError, CL_DEVICE_NOT_FOUND);

    // Linux numbers its DRM render nodes from 128 to 191, so 130 and 191 are the two ends that
    // count here, while 0 and 192 fall just outside. The call also shows that start-up is tried
    // again after it found no devices.
    sim::TheMachine().deviceIndices = {0, 130, 191, 192};
    EXPECT_CL(clGetPlatformIDs(0, nullptr, &uCount));
    EXPECT_EQ(uCount, 2u);
}

TEST_F(Core, UnknownWorkItemOrderingIsReportedAndDoesNotStopStartUp)
{
    sim::CaptureMessages();
    // The hint must be set before Platform(), since the message is logged while the library
    // starts.
    sim::SetHint("WorkItemOrdering", "Spiral");
    Platform();
    EXPECT_TRUE(WasLogged("Defaulting to 'Linear'"));
}

TEST_F(Core, DispatchTableAndExportsHoldExactlyTheSupportedEntryPoints)
{
    const cl_icd_dispatch& sTable = *Platform()->psDispatch;
    // bit_cast compiles only if both types have the same size, so a dispatch table that doesn't
    // hold exactly 149 pointers stops the build.
    const auto slots = std::bit_cast<std::array<void*, 149>>(sTable);
    for (size_t i = 0; i < slots.size(); ++i) {
        // The ranges hold 15, 4 and 11 slots, and slot 122 makes 31 that must be null. The other
        // 118 must be filled, so a slot that gains or loses a function fails the test either way.
        const bool bUnsupported = (i >= 66 && i <= 80) || (i >= 89 && i <= 92) || (i >= 108 && i <= 118) || i == 122;
        EXPECT_EQ(slots[i] == nullptr, bUnsupported) << i;
    }

// The lists apply these macros to one name after another, so each macro has to end in its own
// semicolon.
#define EXPECT_EXPORTED(name) EXPECT_NE(dlsym(RTLD_DEFAULT, #name), nullptr);
// Extension functions must not be visible as symbols of the process, yet must be found by name
// through the lookup function.
#define EXPECT_ONLY_LOOKED_UP(name)                                                                                    \
    EXPECT_TRUE(!dlsym(RTLD_DEFAULT, #name) && clGetExtensionFunctionAddress(#name)) << #name;
    NJ_CL_STANDARD_ENTRY_POINTS(EXPECT_EXPORTED)
    NJ_CL_EXTENSION_ENTRY_POINTS(EXPECT_ONLY_LOOKED_UP)
    EXPECT_EXPORTED(OCL_InvMemWrite)
    EXPECT_EXPORTED(OCL_GetVramVISFreeSize)
    EXPECT_EQ(clGetExtensionFunctionAddress("clIcdGetPlatformIDsKHR"),
              reinterpret_cast<void*>(sTable.clGetPlatformIDs));
    EXPECT_EQ(clGetExtensionFunctionAddress("clRetainSemaphoreQAV"), nullptr);
    // The ICD loader dispatches through the pointer at the start of each object, so a buffer has
    // to carry the same table as the platform.
    EXPECT_EQ(NewBuffer(4)->psDispatch, &sTable);
}

TEST_F(Core, ContextCreationReportsEachBadArgument)
{
    sim::CaptureMessages();
    const auto uPlatform = reinterpret_cast<cl_context_properties>(Platform());
    const struct {
        // Elements not given are zero, which ends the property list. The longest case fills four
        // with two pairs and leaves the fifth as terminator, so a third pair would need a larger
        // array.
        std::array<cl_context_properties, 5> properties;
        cl_device_type uType;
        cl_int iError;
    } kCases[] = {
        {{CL_CONTEXT_PLATFORM, uPlatform}, CL_DEVICE_TYPE_GPU, CL_SUCCESS},
        {{CL_CONTEXT_PLATFORM, uPlatform + 1}, CL_DEVICE_TYPE_GPU, CL_INVALID_PLATFORM},
        {{CL_CONTEXT_PLATFORM, uPlatform, CL_CONTEXT_PLATFORM, uPlatform}, CL_DEVICE_TYPE_ALL, CL_INVALID_PROPERTY},
        {{CL_CONTEXT_SAFETY_PROPERTIES_QAV, 1}, CL_DEVICE_TYPE_DEFAULT, CL_INVALID_PROPERTY},
        {{}, CL_DEVICE_TYPE_ACCELERATOR, CL_DEVICE_NOT_FOUND},
        {{}, CL_DEVICE_TYPE_CUSTOM, CL_DEVICE_NOT_FOUND},
        {{}, CL_DEVICE_TYPE_CUSTOM << 1, CL_INVALID_DEVICE_TYPE},
    };
    // Starts at a value that no case expects, so even the successful case has to write its status.
    cl_int iError = 1;
    for (const auto& sCase : kCases) {
        Own(clCreateContextFromType(sCase.properties.data(), sCase.uType, nullptr, nullptr, &iError));
        EXPECT_EQ(iError, sCase.iError) << "case " << &sCase - kCases;
    }

    // The arguments are valid this time, so the error comes from the failing call and not from a
    // check of the arguments.
    sim::FailCall("ZOLSRVCreateTaskContext");
    EXPECT_EQ(clCreateContextFromType(nullptr, CL_DEVICE_TYPE_GPU, nullptr, nullptr, &iError), nullptr);
    EXPECT_EQ(iError, CL_OUT_OF_RESOURCES);
}

TEST_F(Core, ContextAnswersItsPropertiesAndDeviceAndRefusesDataWithoutACallback)
{
    sim::CaptureMessages();
    const auto uPlatform = reinterpret_cast<cl_context_properties>(Platform());
    const cl_context_properties aiGiven[] = {CL_CONTEXT_PLATFORM, uPlatform, 0};
    const auto properties = [](cl_context hContext) {
        // Filled with -1 so that an entry counted in uSize but never written shows up in the
        // comparison.
        std::vector<cl_context_properties> aiList(8, -1);
        size_t uSize = 0;
        EXPECT_CL(clGetContextInfo(hContext, CL_CONTEXT_PROPERTIES, aiList.size() * sizeof(aiList[0]), aiList.data(),
                                   &uSize));
        aiList.resize(uSize / sizeof(aiList[0]));
        return aiList;
    };
    // There is room for one handle only, so the query fails for a context that holds more than one
    // device.
    const auto device = [](cl_context hContext) {
        cl_device_id hDevice = nullptr;
        EXPECT_CL(clGetContextInfo(hContext, CL_CONTEXT_DEVICES, sizeof(hDevice), &hDevice, nullptr));
        return hDevice;
    };

    cl_int iError = 1;
    const cl_context hNamed = Own(clCreateContextFromType(aiGiven, CL_DEVICE_TYPE_GPU, nullptr, nullptr, &iError));
    ASSERT_CL(iError);
    EXPECT_EQ(properties(hNamed), std::vector<cl_context_properties>(std::begin(aiGiven), std::end(aiGiven)));
    EXPECT_EQ(device(hNamed), Device());
    const cl_device_id hDevice = Device();
    const cl_context hPlain = Own(clCreateContext(nullptr, 1, &hDevice, nullptr, nullptr, &iError));
    ASSERT_CL(iError);
    // A context made without properties reports a list of just the terminator, not an empty one.
    EXPECT_EQ(properties(hPlain), std::vector<cl_context_properties>{0});
    EXPECT_EQ(device(hPlain), Device());

    int iData = 0;
    EXPECT_EQ(clCreateContextFromType(aiGiven, CL_DEVICE_TYPE_GPU, nullptr, &iData, &iError), nullptr);
    EXPECT_EQ(iError, CL_INVALID_VALUE);
    // The same device given twice must be stored once, or the query in device() would not fit its
    // single handle.
    const cl_device_id ahTwice[] = {hDevice, hDevice};
    EXPECT_EQ(device(Own(clCreateContext(nullptr, 2, ahTwice, nullptr, nullptr, &iError))), Device());
    EXPECT_CL(iError);
}

TEST_F(Core, ReleasedContextOutlivesItsObjectsAndRunsItsCallbacksNewestFirst)
{
    sim::CaptureMessages();
    // Static because a lambda used as a C callback cannot capture, and atomic because the
    // callbacks may run on another thread.
    static std::atomic<uintptr_t> uDigits;
    Platform();
    const cl_context hContext = clCreateContextFromType(nullptr, CL_DEVICE_TYPE_GPU, nullptr, nullptr, nullptr);
    const cl_mem hBuffer = clCreateBuffer(hContext, 0, 4, nullptr, nullptr);
    for (const uintptr_t uDigit : {1, 2}) {
        const auto append = [](cl_context, void* pvDigit) {
            // Appends a decimal digit, so the value records the order. Callback 2 followed by 1
            // gives 2 and then 21, while the opposite order would end at 12.
            uDigits = uDigits * 10 + reinterpret_cast<uintptr_t>(pvDigit);
        };
        ASSERT_CL(clSetContextDestructorCallback(hContext, append, reinterpret_cast<void*>(uDigit)));
    }

    ASSERT_CL(clReleaseContext(hContext));
    // The buffer still keeps the context alive inside the library, but the application's last
    // reference is gone, so the handle no longer counts as valid.
    EXPECT_EQ(clReleaseContext(hContext), CL_INVALID_CONTEXT);
    EXPECT_EQ(SizeOf(hBuffer), 4u);
    // The callbacks must wait for the context's real end, which comes when the buffer is released
    // below.
    EXPECT_EQ(uDigits, 0u);
    ASSERT_CL(clReleaseMemObject(hBuffer));
    EXPECT_TRUE(Eventually([] { return uDigits == 21; }));
}

TEST_F(Core, InteropRecordNeedsRoomButNoContextAndExportsAnEventsFence)
{
    OCL_InteropInterface sInterop{};
    // The record needs 32 bytes, so 31 is one too few. The next call has the right size but
    // nowhere to write.
    EXPECT_EQ(clGetContextInfo(nullptr, CL_CONTEXT_EGL_INTEROP_QAV, 31, &sInterop, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clGetContextInfo(nullptr, CL_CONTEXT_EGL_INTEROP_QAV, 32, nullptr, nullptr), CL_INVALID_VALUE);
    ASSERT_CL(clGetContextInfo(nullptr, CL_CONTEXT_EGL_INTEROP_QAV, 32, &sInterop, nullptr));

    const cl_event hEvent = Own(clCreateUserEvent(Context(), nullptr));
    pollfd sFence{-1, POLLIN};
    FenceExportKind eKind{};
    ASSERT_EQ(sInterop.pfnExportEventFence(hEvent, &sFence.fd, &eKind), FenceExportResult::Done);
    // With a timeout of 0, poll only looks. It must return 0, as the user event is not complete
    // and its fence must not have signalled.
    EXPECT_EQ(poll(&sFence, 1, 0), 0);
    ASSERT_CL(clSetUserEventStatus(hEvent, CL_COMPLETE));
    // Waits up to 20 seconds, as the fence may signal some time after the status is set.
    EXPECT_EQ(poll(&sFence, 1, 20000), 1);
    EXPECT_EQ(sInterop.pfnDestroyExportedEventFence(hEvent, sFence.fd, eKind), FenceExportResult::Done);
}

TEST_F(Core, TraceWritesOnlyTheEventsThatTheFilterAsksFor)
{
    sim::SetClientEventFilter(EventClass::OpenCL, kTraceEndEvents);
    Platform();
    // Throws away the events of start-up, so that those left come from Device() alone.
    sim::TakeClientEvents();
    Device();

    const std::vector<sim::ClientEvent> events = sim::TakeClientEvents();
    ASSERT_EQ(events.size(), 1u);
    OCL_APITraceEvent sEvent;
    // Must hold before the copy below, which reads sizeof(sEvent) bytes from the event's data.
    ASSERT_EQ(events[0].data.size(), sizeof(sEvent));
    std::memcpy(&sEvent, events[0].data.data(), sizeof(sEvent));
    EXPECT_EQ(events[0].uId, 98u);
    EXPECT_EQ(static_cast<uint32_t>(sEvent.eId), 56u);
    EXPECT_STREQ(sEvent.szText, "Ending:");
}

} // namespace
