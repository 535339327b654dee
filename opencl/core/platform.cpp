// The entry points that list and validate platforms and devices, and those whose answer is fixed.

#include <algorithm>

#include "opencl/core/api_trace.h"
#include "opencl/core/entry_points.h"
#include "opencl/core/global_context.h"

namespace {

// Answers false while there is no global context, so before start-up the checks built on it refuse
// every handle.
template <typename Predicate>
bool AnyPlatform(Predicate predicate)
{
    const OCL_GlobalContext* gc = OCL_GetGlobalContext();
    return gc && std::ranges::any_of(gc->asPlatforms, predicate);
}

// A list must come with room for at least one entry, and a call without a list must ask for the
// count. Thus (0, list, count) and (0, null, null) fail, while (0, null, count) passes.
bool IsListQueryValid(cl_uint uNumEntries, const void* pvList, const cl_uint* puCount)
{
    return pvList ? uNumEntries != 0 : puCount != nullptr;
}

cl_int CheckDevice(cl_device_id hDevice)
{
    if (OCL_IsDeviceValid(hDevice))
        return CL_SUCCESS;
    NJ_ERROR("Invalid device.");
    return CL_INVALID_DEVICE;
}

} // namespace

// Compares addresses only and never follows the handle, so a null, stale or made-up value simply
// gives false.
bool OCL_IsPlatformValid(cl_platform_id hPlatform)
{
    return AnyPlatform([&](const OCL_Platform& sPlatform) { return &sPlatform == hPlatform; });
}

bool OCL_IsDeviceValid(cl_device_id hDevice)
{
    if (AnyPlatform([&](const OCL_Platform& sPlatform) { return &sPlatform.sDevice == hDevice; }))
        return true;
    // Without a global context the handle fails silently; the log is kept for handles that were
    // compared and not found.
    if (OCL_GetGlobalContext())
        NJ_ERROR("Invalid device handle.");
    return false;
}

// An empty list passes, so a caller that needs a device has to test for emptiness itself.
bool OCL_IsDeviceListValid(std::span<const cl_device_id> devices)
{
    return std::ranges::all_of(devices, OCL_IsDeviceValid);
}

// Repeats of one device pass. On an empty list the lambda never runs, so front() is not reached
// and the answer is true.
bool OCL_IsSingleDevice(std::span<const cl_device_id> devices)
{
    return std::ranges::all_of(devices, [&](cl_device_id hDevice) { return hDevice == devices.front(); });
}

cl_int OCL_CheckDeviceType(cl_device_type uType)
{
    constexpr cl_device_type kOtherTypes = CL_DEVICE_TYPE_CPU | CL_DEVICE_TYPE_ACCELERATOR | CL_DEVICE_TYPE_CUSTOM;
    constexpr cl_device_type kOwnTypes = CL_DEVICE_TYPE_DEFAULT | CL_DEVICE_TYPE_GPU;
    // CL_DEVICE_TYPE_ALL has more bits set than the named types, so it is exempted from the test
    // for unknown bits. CPU | GPU passes this test and succeeds below; CPU alone passes it too but
    // ends as CL_DEVICE_NOT_FOUND.
    if (uType == 0 || (uType != CL_DEVICE_TYPE_ALL && (uType & ~(kOwnTypes | kOtherTypes)))) {
        NJ_ERROR("Invalid device type.");
        return CL_INVALID_DEVICE_TYPE;
    }
    if (uType & kOwnTypes)
        return CL_SUCCESS;
    NJ_ERROR("Device not found.");
    return CL_DEVICE_NOT_FOUND;
}

cl_int QAV_clGetPlatformIDs(cl_uint uNumEntries, cl_platform_id* phPlatforms, cl_uint* puNumPlatforms)
{
    // Initializes the context rather than just fetching it, so this may be the application's first
    // call.
    OCL_GlobalContext* gc = OCL_InitializeGlobalContext();
    if (!gc)
        return CL_DEVICE_NOT_FOUND;
    if (!IsListQueryValid(uNumEntries, phPlatforms, puNumPlatforms))
        return CL_INVALID_VALUE;

    const APITrace trace(TraceId::GetPlatformIDs);
    for (size_t i = 0; phPlatforms && i < std::min<size_t>(uNumEntries, gc->asPlatforms.size()); ++i)
        phPlatforms[i] = &gc->asPlatforms[i];
    // Reports the full number even when the array was shorter: with room for 1 and 2 platforms
    // present, one handle is written and the count is 2.
    if (puNumPlatforms)
        *puNumPlatforms = static_cast<cl_uint>(gc->asPlatforms.size());
    return CL_SUCCESS;
}

cl_int QAV_clGetDeviceIDs(cl_platform_id hPlatform, cl_device_type uType, cl_uint uNumEntries, cl_device_id* phDevices,
                          cl_uint* puNumDevices)
{
    if (!OCL_InitializeGlobalContext())
        return CL_DEVICE_NOT_FOUND;

    const APITrace trace(TraceId::GetDeviceIDs);
    // A null platform is accepted and stands for the default device further down.
    if (hPlatform && !OCL_IsPlatformValid(hPlatform))
        return CL_INVALID_PLATFORM;
    if (const cl_int err = OCL_CheckDeviceType(uType))
        return err;
    if (!IsListQueryValid(uNumEntries, phDevices, puNumDevices))
        return CL_INVALID_VALUE;

    // Each platform has a single device, and IsListQueryValid has already ensured room for one, so
    // uNumEntries needs no further look.
    if (phDevices)
        *phDevices = hPlatform ? &FromHandle(hPlatform)->sDevice : &OCL_GetDefaultDevice();
    if (puNumDevices)
        *puNumDevices = 1;
    return CL_SUCCESS;
}

// Devices live until teardown, so there is nothing to count.
cl_int QAV_clRetainDevice(cl_device_id hDevice)
{
    return CheckDevice(hDevice);
}

cl_int QAV_clReleaseDevice(cl_device_id hDevice)
{
    return CheckDevice(hDevice);
}

// Ends in an error on every path; a valid device with a property list still gets a count of 0
// written first.
cl_int QAV_clCreateSubDevices(cl_device_id hDevice, const cl_device_partition_property* pProperties, cl_uint,
                              cl_device_id*, cl_uint* puNumDevices)
{
    const APITrace trace(TraceId::CreateSubDevices);
    if (!OCL_IsDeviceValid(hDevice))
        return CL_INVALID_DEVICE;
    if (pProperties && puNumDevices)
        *puNumDevices = 0;
    return CL_INVALID_VALUE;
}

// The compiler stays loaded until teardown.
cl_int QAV_clUnloadPlatformCompiler(cl_platform_id hPlatform)
{
    // Fetches the context without creating it, so a call before start-up fails.
    OCL_GlobalContext* gc = OCL_GetGlobalContext();
    if (!gc)
        return CL_OUT_OF_RESOURCES;
    return hPlatform == &gc->asPlatforms.front() ? CL_SUCCESS : CL_INVALID_PLATFORM;
}

cl_int QAV_clUnloadCompiler()
{
    return CL_SUCCESS;
}

// The device has no timer that the host can read.
cl_int QAV_clGetDeviceAndHostTimer(cl_device_id hDevice, cl_ulong*, cl_ulong*)
{
    return OCL_IsDeviceValid(hDevice) ? CL_INVALID_OPERATION : CL_INVALID_DEVICE;
}

cl_int QAV_clGetHostTimer(cl_device_id hDevice, cl_ulong*)
{
    return OCL_IsDeviceValid(hDevice) ? CL_INVALID_OPERATION : CL_INVALID_DEVICE;
}

cl_int QAV_clSetProgramReleaseCallback(cl_program, void(CL_CALLBACK*)(cl_program, void*), void*)
{
    return CL_INVALID_OPERATION;
}
