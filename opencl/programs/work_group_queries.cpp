// What an application can ask about a kernel's work-groups and sub-groups.
#include "common/services/arithmetic.h"
#include "opencl/commands/ndrange_checks.h"
#include "opencl/commands/queue.h"
#include "opencl/core/entry_points.h"
#include "opencl/core/global_context.h"
#include "opencl/core/info.h"
#include "opencl/programs/kernel.h"
#include "opencl/programs/work_sizes.h"

#include <algorithm>

namespace {

// The ceiling that the hardware's largest work-group sets. The limit of one kernel can be lower,
// and SubGroupValue works that out from uMaxWorkGroupSize.
constexpr size_t kMaxSubGroups = kMaxWorkGroupSize / kSubGroupSize;
constexpr size_t kMaxDimensions = 3;

// The kernel is validated first because the device comparison below dereferences it. Success is
// CL_SUCCESS, which is 0, so a caller can test the result directly as an error.
cl_int CheckKernelAndDevice(cl_kernel hKernel, cl_device_id hDevice)
{
    if (!OCL_ValidKernel(hKernel, "Invalid Kernel Object"))
        return CL_INVALID_KERNEL;

    // A kernel has one device, for which the API lets NULL stand.
    if (hDevice && !OCL_IsDeviceValid(hDevice)) {
        NJ_ERROR("Invalid device object");
        return CL_INVALID_DEVICE;
    }
    // A valid device is still refused if the kernel's program was not made for it. NULL skips both
    // device tests.
    if (hDevice && FromHandle(hDevice) != FromHandle(hKernel)->psProgram->psDevice) {
        NJ_ERROR("Device does not match that of the kernel objects.");
        return CL_INVALID_DEVICE;
    }
    return CL_SUCCESS;
}

// A sub-group count is one value; a local size has one to three.
bool IsInputValid(cl_kernel_sub_group_info uName, const void* pvInput, size_t uInputSize)
{
    // Only the names that read the input are checked here. Any other name passes, even an unknown
    // one, which SubGroupValue then refuses.
    switch (uName) {
    case CL_KERNEL_LOCAL_SIZE_FOR_SUB_GROUP_COUNT: return pvInput && uInputSize == sizeof(size_t);
    case CL_KERNEL_MAX_SUB_GROUP_SIZE_FOR_NDRANGE:
    case CL_KERNEL_SUB_GROUP_COUNT_FOR_NDRANGE:
        return pvInput && uInputSize % sizeof(size_t) == 0 && uInputSize != 0 &&
               uInputSize <= kMaxDimensions * sizeof(size_t);
    default: return true;
    }
}

// Sides that were not given count as 1, so the same loop serves one, two or three dimensions, and
// an empty span gives 1.
size_t GroupSizeOf(std::span<const size_t> localSizes)
{
    size_t uItems = 1;
    for (const size_t uSize : localSizes)
        uItems *= uSize;
    return uItems;
}

// An empty optional means an unknown name, whereas 0 is a real answer that the caller writes out.
// IsInputValid must have passed first, because input[0] is read here without a check of the span's
// length.
std::optional<size_t> SubGroupValue(const OCL_Kernel& sKernel, cl_kernel_sub_group_info uName,
                                    std::span<const size_t> input)
{
    // A kernel whose work-items take much private memory may have work-groups of less than one sub-group.
    const size_t uMaxSubGroups = DivCeil<size_t>(sKernel.uMaxWorkGroupSize, kSubGroupSize);
    switch (uName) {
    case CL_KERNEL_LOCAL_SIZE_FOR_SUB_GROUP_COUNT:
        // The last sub-group may be partial. With a limit of two and a half sub-groups
        // uMaxSubGroups is 3, and a request for 3 answers the limit itself, not three full
        // sub-groups. A request for 4 answers 0, since no local size gives that many. Comparing
        // before multiplying also keeps a huge request from overflowing.
        return input[0] <= uMaxSubGroups ? std::min<size_t>(input[0] * kSubGroupSize, sKernel.uMaxWorkGroupSize) : 0;
    case CL_KERNEL_MAX_NUM_SUB_GROUPS: return uMaxSubGroups;
    case CL_KERNEL_COMPILE_NUM_SUB_GROUPS: return 0;
    case CL_KERNEL_MAX_SUB_GROUP_SIZE_FOR_NDRANGE: return std::min<size_t>(GroupSizeOf(input), kSubGroupSize);
    case CL_KERNEL_SUB_GROUP_COUNT_FOR_NDRANGE: {
        // A partial sub-group counts as a whole one, unless that takes the count past
        // kMaxSubGroups. One item more than kMaxSubGroups full sub-groups would round up to
        // kMaxSubGroups + 1, so the division rounds down instead and gives kMaxSubGroups.
        const size_t uCount = DivCeil<size_t>(GroupSizeOf(input), kSubGroupSize);
        return uCount <= kMaxSubGroups ? uCount : GroupSizeOf(input) / kSubGroupSize;
    }
    default: return std::nullopt;
    }
}

} // namespace

cl_int QAV_clGetKernelWorkGroupInfo(cl_kernel hKernel, cl_device_id hDevice, cl_kernel_work_group_info uName,
                                    size_t uSize, void* pvValue, size_t* puSizeOut)
{
    const APITrace trace(TraceId::GetKernelWorkGroupInfo);
    // The handle may be dereferenced only after this check has passed.
    if (const cl_int iError = CheckKernelAndDevice(hKernel, hDevice))
        return iError;
    return OCL_GetKernelWorkGroupInfo(*FromHandle(hKernel), {uName, uSize, pvValue, puSizeOut});
}

cl_int QAV_clGetKernelSubGroupInfo(cl_kernel hKernel, cl_device_id hDevice, cl_kernel_sub_group_info uName,
                                   size_t uInputSize, const void* pvInput, size_t uSize, void* pvValue,
                                   size_t* puSizeOut)
{
    const APITrace trace(TraceId::GetKernelSubGroupInfo);
    if (const cl_int iError = CheckKernelAndDevice(hKernel, hDevice))
        return iError;
    // Building the span reads nothing, so it can come before the validation. A null input gives an
    // empty span whatever size the caller claims.
    const std::span input(static_cast<const size_t*>(pvInput), pvInput ? uInputSize / sizeof(size_t) : 0);
    if (!IsInputValid(uName, pvInput, uInputSize)) {
        NJ_ERROR("Input_value is NULL or Input_value_size is invalid.");
        return CL_INVALID_VALUE;
    }
    // Room for one value is enough, even for a local size. A null pvValue skips the test, so that
    // a caller can ask for the size alone.
    if (pvValue && uSize < sizeof(size_t)) {
        NJ_ERROR("Output parameter size not large enough to contain output value.");
        return CL_INVALID_VALUE;
    }
    const std::optional<size_t> uValue = SubGroupValue(*FromHandle(hKernel), uName, input);
    if (!uValue) {
        NJ_ERROR("Invalid parameter.");
        NJ_ERROR("Invalid parameter name.");
        return CL_INVALID_VALUE;
    }

    // A local size has as many dimensions as the caller has room for, at least one and at most three; a query of the
    // size alone answers the size that a query of the value with the same room writes.
    const size_t uEntries = uName == CL_KERNEL_LOCAL_SIZE_FOR_SUB_GROUP_COUNT
                                ? std::clamp<size_t>(uSize / sizeof(size_t), 1, kMaxDimensions)
                                : 1;
    // The first entry takes the whole local size and the others are 1, so their product is still
    // the answer. With 8-byte sizes and room for 16 bytes, an answer of 64 is written as 64, 1. An
    // answer of 0 puts 0 in every entry. A null pvValue ends the loop before it starts.
    for (size_t i = 0; pvValue && i < uEntries; ++i)
        static_cast<size_t*>(pvValue)[i] = i == 0 ? *uValue : *uValue != 0;
    if (puSizeOut)
        *puSizeOut = uEntries * sizeof(size_t);
    return CL_SUCCESS;
}

// Forwards everything, so a call under this name is also traced under the id of the core entry
// point.
cl_int QAV_clGetKernelSubGroupInfoKHR(cl_kernel hKernel, cl_device_id hDevice, cl_kernel_sub_group_info uName,
                                      size_t uInputSize, const void* pvInput, size_t uSize, void* pvValue,
                                      size_t* puSizeOut)
{
    return QAV_clGetKernelSubGroupInfo(hKernel, hDevice, uName, uInputSize, pvInput, uSize, pvValue, puSizeOut);
}

cl_int QAV_clGetKernelSuggestedLocalWorkSizeKHR(cl_command_queue hQueue, cl_kernel hKernel, cl_uint uDimensions,
                                                const size_t* puOffsets, const size_t* puGlobalSizes,
                                                size_t* puSuggested)
{
    if (!OCL_IsKernelValid(FromHandle(hKernel)))
        return CL_INVALID_KERNEL;
    if (!OCL_IsCommandQueueValid(hQueue))
        return CL_INVALID_COMMAND_QUEUE;
    if (!puSuggested)
        return CL_INVALID_VALUE;
    // This has to come before the global sizes are read, because uDimensions sets how many of them
    // are scanned.
    if (uDimensions < 1 || uDimensions > kMaxDimensions)
        return CL_INVALID_WORK_DIMENSION;
    // A zero side is refused here, although OCL_ComputeLocalWorkSize itself accepts one.
    if (!puGlobalSizes || std::count(puGlobalSizes, puGlobalSizes + uDimensions, 0) != 0)
        return CL_INVALID_GLOBAL_WORK_SIZE;
    if (const cl_int iError = OCL_CheckRangeFitsIn32Bits({uDimensions, puGlobalSizes, puOffsets}))
        return iError;

    std::array<size_t, 3> auRequired{};
    // The required size wins over any choice, since OCL_ComputeLocalWorkSize does not fill it in.
    // Only uDimensions entries are written: a required 8, 4, 1 answers a two-dimensional query
    // with 8, 4.
    if (OCL_GetRequiredWorkGroupSize(*FromHandle(hKernel), auRequired)) {
        std::copy_n(auRequired.begin(), uDimensions, puSuggested);
        return CL_SUCCESS;
    }
    // The range carries no local size, so the function always chooses one and never keeps a given
    // one.
    const OCL_WorkSizes sSizes =
        OCL_ComputeLocalWorkSize(*FromHandle(hKernel), {uDimensions, puGlobalSizes, puOffsets});
    std::copy_n(sSizes.auLocal.begin(), uDimensions, puSuggested);
    return CL_SUCCESS;
}
