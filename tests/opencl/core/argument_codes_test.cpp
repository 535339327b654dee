// The codes with which the entry points refuse input that the Khronos OpenCL 3.0 standard refuses: flag words with
// bits that it does not define, and handles that are not objects of the kind asked for.
#include <algorithm>
#include <numeric>

#include "tests/support/cl/command_fixture.h"

namespace {

using ArgumentCodes = CommandTest;

// Lies above the low 32 bits, so an entry point that narrows its flags before checking them would
// miss it. The cast comes before the shift, because shifting an int by 40 is undefined.
constexpr cl_bitfield kUndefinedBit = cl_bitfield{1} << 40;
// One channel of one byte, so sizes in texels are also sizes in bytes: an image of 8 by 8 takes
// 64.
constexpr cl_image_format kR8{CL_R, CL_UNSIGNED_INT8};
constexpr size_t kOrigin[3] = {};
constexpr size_t kOne[3] = {1, 1, 1};

// One call and the code it must return. The call is stored rather than made, so a table can be
// filled first and then run in order by ExpectCodes.
struct Case {
    const char* pszCall;
    // Closures that capture by reference need their variables to live until ExpectCodes has
    // returned.
    std::function<cl_int()> call;
    cl_int iWanted;
};

// Uses EXPECT, so one wrong code does not hide the others, and prints the case's text to tell
// which call it was.
void ExpectCodes(const std::vector<Case>& cases)
{
    for (const Case& sCase : cases)
        EXPECT_EQ(sCase.call(), sCase.iWanted) << sCase.pszCall;
}

// A creator's status, read once the creator has written it; what it made anyway is released.
template <typename Handle>
cl_int Made(Handle hObject, const cl_int& iError, cl_int (*pfnRelease)(Handle))
{
    // A refused creator returns null and there is nothing to release. iError is a reference
    // because the order in which a caller's arguments are evaluated is unspecified: a copy could
    // be taken before the creator has run.
    if (hObject)
        pfnRelease(hObject);
    return iError;
}

// The short form for buffers, images and pipes, which share one release function.
cl_int MadeMem(cl_mem hObject, const cl_int& iError)
{
    return Made(hObject, iError, clReleaseMemObject);
}

// clSVMAlloc tells a refusal only by its null answer.
cl_int SVMAllocStatus(cl_context hContext, cl_svm_mem_flags uFlags, size_t uSize, cl_uint uAlignment)
{
    // Reports null as CL_INVALID_VALUE so that the call fits into a Case, although the API itself
    // gives no code.
    void* pvShared = clSVMAlloc(hContext, uFlags, uSize, uAlignment);
    // Freeing null does nothing, so both outcomes can take this path. Afterwards the pointer is
    // only compared with null and not followed.
    clSVMFree(hContext, pvShared);
    return pvShared ? CL_SUCCESS : CL_INVALID_VALUE;
}

// Passes one bad flag word at a time with otherwise valid arguments. Accepted calls stand between
// the refused ones, so an entry point that refuses everything fails as well.
TEST_F(ArgumentCodes, UndefinedFlagBitsAndConflictingFlagsAreRefused)
{
    const cl_context c = Context();
    const cl_command_queue q = Queue();
    // The objects below are valid and serve many cases, so a refusal can only be due to the flags.
    const cl_mem hBuffer = NewBuffer(256);
    const cl_mem hImage = NewImage(kR8, {CL_MEM_OBJECT_IMAGE2D, 8, 8});
    void* pvShared = clSVMAlloc(c, CL_MEM_READ_WRITE, 64, 0);
    const cl_buffer_region sRegion{0, 128};
    const cl_image_desc sImageDesc{CL_MEM_OBJECT_IMAGE2D, 8, 8};
    // Maps, unmaps if that worked, and waits for the queue, so a case leaves no mapping behind
    // that could affect the next.
    const auto map = [&](cl_map_flags uFlags) {
        cl_int iError = CL_SUCCESS;
        void* pvMapped = clEnqueueMapBuffer(q, hBuffer, CL_TRUE, uFlags, 0, 16, 0, nullptr, nullptr, &iError);
        if (pvMapped)
            clEnqueueUnmapMemObject(q, hBuffer, pvMapped, 0, nullptr, nullptr);
        clFinish(q);
        return iError;
    };
    // The row pitch is not optional in this call: a null pointer there would itself give
    // CL_INVALID_VALUE and hide whether the flags were checked.
    const auto mapImage = [&](cl_map_flags uFlags) {
        cl_int iError = CL_SUCCESS;
        size_t uRowPitch = 0;
        void* pvMapped = clEnqueueMapImage(q, hImage, CL_TRUE, uFlags, kOrigin, kOne, &uRowPitch, nullptr, 0, nullptr,
                                           nullptr, &iError);
        if (pvMapped)
            clEnqueueUnmapMemObject(q, hImage, pvMapped, 0, nullptr, nullptr);
        clFinish(q);
        return iError;
    };
    // Mapping shared memory returns a status and no pointer, so the status decides whether there
    // is something to unmap.
    const auto mapShared = [&](cl_map_flags uFlags) {
        const cl_int iError = clEnqueueSVMMap(q, CL_TRUE, uFlags, pvShared, 64, 0, nullptr, nullptr);
        if (iError == CL_SUCCESS)
            clEnqueueSVMUnmap(q, pvShared, 0, nullptr, nullptr);
        clFinish(q);
        return iError;
    };
    // Builds a property list with the one name and its closing 0. The status variable is local, so
    // each call starts from success.
    const auto queueWith = [&](cl_queue_properties uProperties) {
        const cl_queue_properties properties[] = {CL_QUEUE_PROPERTIES, uProperties, 0};
        cl_int iError = CL_SUCCESS;
        return Made(clCreateCommandQueueWithProperties(c, Device(), properties, &iError), iError,
                    clReleaseCommandQueue);
    };
    // The ordinary flags stay 0, which means the default access, so only the allocation hints are
    // under test.
    const auto bufferWithHints = [&](cl_mem_properties uHints) {
        const cl_mem_properties properties[] = {CL_MEM_ALLOC_FLAGS_QAV, uHints, 0};
        cl_int iError = CL_SUCCESS;
        return MadeMem(clCreateBufferWithProperties(c, properties, 0, 64, nullptr, &iError), iError);
    };
    // Asks only for the number of devices: 0 entries with a null array is valid as long as the
    // count has somewhere to go.
    const auto deviceIDs = [&](cl_device_type uType) {
        cl_uint uCount = 0;
        return clGetDeviceIDs(Platform(), uType, 0, nullptr, &uCount);
    };
    const auto contextOfType = [&](cl_device_type uType) {
        cl_int iError = CL_SUCCESS;
        return Made(clCreateContextFromType(nullptr, uType, nullptr, nullptr, &iError), iError, clReleaseContext);
    };
    // Migrates the one shared buffer with nothing to wait for, leaving the flags as the only
    // variable.
    const auto migrate = [&](cl_mem_migration_flags uFlags) {
        return clEnqueueMigrateMemObjects(q, 1, &hBuffer, uFlags, 0, nullptr, nullptr);
    };
    const void* apvShared[] = {pvShared};
    // Shared by the creator cases that capture it. They run one after another and each creator
    // writes it before Made reads it.
    cl_int iError = CL_SUCCESS;

    // For the alignments, 3 is no power of two, 128 is the size of long16 (16 times 8 bytes) and
    // the largest accepted, and 256 is already refused. For the device types, GPU or CPU succeeds
    // because one match is enough, while a defined type that no device has gets
    // CL_DEVICE_NOT_FOUND and not CL_INVALID_DEVICE_TYPE.
    ExpectCodes({
        {"clCreateBuffer, bit 40",
         [&] { return MadeMem(clCreateBuffer(c, CL_MEM_READ_WRITE | kUndefinedBit, 64, nullptr, &iError), iError); },
         CL_INVALID_VALUE},
        {"clCreateBuffer, reserved bit 6",
         [&] { return MadeMem(clCreateBuffer(c, CL_MEM_READ_WRITE | 1u << 6, 64, nullptr, &iError), iError); },
         CL_INVALID_VALUE},
        {"clCreateSubBuffer, bit 40",
         [&] {
             // The region, bytes 0 to 127 of 256, is valid, so the flag is the only thing to
             // refuse.
             return MadeMem(clCreateSubBuffer(hBuffer, kUndefinedBit, CL_BUFFER_CREATE_TYPE_REGION, &sRegion, &iError),
                            iError);
         },
         CL_INVALID_VALUE},
        {"clCreateImage, bit 40",
         [&] { return MadeMem(clCreateImage(c, kUndefinedBit, &kR8, &sImageDesc, nullptr, &iError), iError); },
         CL_INVALID_VALUE},
        {"clGetSupportedImageFormats, bit 40",
         [&] {
             // Gives the query a place for its answer; asking for neither formats nor their number
             // would not test the flags.
             cl_uint uCount = 0;
             return clGetSupportedImageFormats(c, kUndefinedBit, CL_MEM_OBJECT_IMAGE2D, 0, nullptr, &uCount);
         },
         CL_INVALID_VALUE},
        {"clCreatePipe, read-only beside read-write",
         [&] { return MadeMem(clCreatePipe(c, CL_MEM_READ_WRITE | CL_MEM_READ_ONLY, 4, 4, nullptr, &iError), iError); },
         CL_INVALID_VALUE},
        {"clCreatePipe, bit 40",
         [&] { return MadeMem(clCreatePipe(c, CL_MEM_READ_WRITE | kUndefinedBit, 4, 4, nullptr, &iError), iError); },
         CL_INVALID_VALUE},
        {"clCreateBuffer, kernel read and write, which only the format list takes",
         [&] {
             return MadeMem(clCreateBuffer(c, CL_MEM_READ_WRITE | CL_MEM_KERNEL_READ_AND_WRITE, 64, nullptr, &iError),
                            iError);
         },
         CL_INVALID_VALUE},
        {"clCreateImage, kernel read and write",
         [&] {
             return MadeMem(clCreateImage(c, CL_MEM_READ_WRITE | CL_MEM_KERNEL_READ_AND_WRITE, &kR8, &sImageDesc,
                                          nullptr, &iError),
                            iError);
         },
         CL_INVALID_VALUE},
        {"clGetSupportedImageFormats, kernel read and write",
         [&] {
             // The same flags that both creators above refuse are right here, so the check cannot
             // be one common mask for all entry points.
             cl_uint uCount = 0;
             return clGetSupportedImageFormats(c, CL_MEM_READ_WRITE | CL_MEM_KERNEL_READ_AND_WRITE,
                                               CL_MEM_OBJECT_IMAGE2D, 0, nullptr, &uCount);
         },
         CL_SUCCESS},
        {"clCreateBufferWithProperties, allocation hint bit 40", [&] { return bufferWithHints(kUndefinedBit); },
         CL_INVALID_PROPERTY},
        {"clCreateBufferWithProperties, cached allocation hint",
         [&] { return bufferWithHints(CL_MEM_ALLOC_GPU_CACHED_QAV); }, CL_SUCCESS},
        {"clCreateCommandQueueWithProperties, 0xFFFF", [&] { return queueWith(0xFFFF); }, CL_INVALID_VALUE},
        {"clCreateCommandQueueWithProperties, profiling", [&] { return queueWith(CL_QUEUE_PROFILING_ENABLE); },
         CL_SUCCESS},
        {"clCreateCommandQueue, 0xFFFF",
         [&] { return Made(clCreateCommandQueue(c, Device(), 0xFFFF, &iError), iError, clReleaseCommandQueue); },
         CL_INVALID_VALUE},
        {"clEnqueueMigrateMemObjects, 0x7777", [&] { return migrate(0x7777); }, CL_INVALID_VALUE},
        {"clEnqueueMigrateMemObjects, to the host", [&] { return migrate(CL_MIGRATE_MEM_OBJECT_HOST); }, CL_SUCCESS},
        {"clEnqueueSVMMigrateMem, 0x7777",
         [&] { return clEnqueueSVMMigrateMem(q, 1, apvShared, nullptr, 0x7777, 0, nullptr, nullptr); },
         CL_INVALID_VALUE},
        {"clSVMAlloc, alignment 3", [&] { return SVMAllocStatus(c, CL_MEM_READ_WRITE, 64, 3); }, CL_INVALID_VALUE},
        {"clSVMAlloc, alignment 128", [&] { return SVMAllocStatus(c, CL_MEM_READ_WRITE, 64, 128); }, CL_SUCCESS},
        {"clSVMAlloc, alignment 256, beyond the largest type",
         [&] { return SVMAllocStatus(c, CL_MEM_READ_WRITE, 64, 256); }, CL_INVALID_VALUE},
        {"clSVMAlloc, alignment 1 << 31", [&] { return SVMAllocStatus(c, CL_MEM_READ_WRITE, 64, 1u << 31); },
         CL_INVALID_VALUE},
        {"clSVMAlloc, read-only and write-only",
         [&] { return SVMAllocStatus(c, CL_MEM_READ_ONLY | CL_MEM_WRITE_ONLY, 64, 0); }, CL_INVALID_VALUE},
        {"clSVMAlloc, atomics without fine grain",
         [&] { return SVMAllocStatus(c, CL_MEM_READ_WRITE | CL_MEM_SVM_ATOMICS, 64, 0); }, CL_INVALID_VALUE},
        {"clSVMAlloc, fine grain, which the device lacks",
         [&] { return SVMAllocStatus(c, CL_MEM_SVM_FINE_GRAIN_BUFFER, 64, 0); }, CL_INVALID_VALUE},
        {"clSVMAlloc, bit 40", [&] { return SVMAllocStatus(c, kUndefinedBit, 64, 0); }, CL_INVALID_VALUE},
        {"clSVMAlloc, size 0", [&] { return SVMAllocStatus(c, CL_MEM_READ_WRITE, 0, 0); }, CL_INVALID_VALUE},
        {"clEnqueueMapBuffer, read with invalidate", [&] { return map(CL_MAP_READ | CL_MAP_WRITE_INVALIDATE_REGION); },
         CL_INVALID_VALUE},
        {"clEnqueueMapBuffer, write with invalidate",
         [&] { return map(CL_MAP_WRITE | CL_MAP_WRITE_INVALIDATE_REGION); }, CL_INVALID_VALUE},
        {"clEnqueueMapBuffer, 0x201", [&] { return map(0x201); }, CL_INVALID_VALUE},
        {"clEnqueueMapBuffer, invalidate", [&] { return map(CL_MAP_WRITE_INVALIDATE_REGION); }, CL_SUCCESS},
        {"clEnqueueMapImage, read with invalidate",
         [&] { return mapImage(CL_MAP_READ | CL_MAP_WRITE_INVALIDATE_REGION); }, CL_INVALID_VALUE},
        {"clEnqueueMapImage, bit 40", [&] { return mapImage(CL_MAP_READ | kUndefinedBit); }, CL_INVALID_VALUE},
        {"clEnqueueSVMMap, read with invalidate",
         [&] { return mapShared(CL_MAP_READ | CL_MAP_WRITE_INVALIDATE_REGION); }, CL_INVALID_VALUE},
        {"clEnqueueSVMMap, read and write", [&] { return mapShared(CL_MAP_READ | CL_MAP_WRITE); }, CL_SUCCESS},
        {"clGetDeviceIDs, GPU with bit 40", [&] { return deviceIDs(CL_DEVICE_TYPE_GPU | kUndefinedBit); },
         CL_INVALID_DEVICE_TYPE},
        {"clGetDeviceIDs, GPU or CPU", [&] { return deviceIDs(CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_CPU); }, CL_SUCCESS},
        {"clGetDeviceIDs, all", [&] { return deviceIDs(CL_DEVICE_TYPE_ALL); }, CL_SUCCESS},
        {"clCreateContextFromType, GPU with bit 40", [&] { return contextOfType(CL_DEVICE_TYPE_GPU | kUndefinedBit); },
         CL_INVALID_DEVICE_TYPE},
        {"clCreateContextFromType, GPU or CPU", [&] { return contextOfType(CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_CPU); },
         CL_SUCCESS},
        {"clCreateContextFromType, custom", [&] { return contextOfType(CL_DEVICE_TYPE_CUSTOM); }, CL_DEVICE_NOT_FOUND},
        {"clCreateCommandBufferKHR, flag bit 40",
         [&] {
             // The list is well formed, with a known name, a value and the closing 0; only the
             // value has a bit that is not defined.
             const cl_command_buffer_properties_khr properties[] = {CL_COMMAND_BUFFER_FLAGS_KHR, kUndefinedBit, 0};
             return Made(CL_EXTENSION(clCreateCommandBufferKHR)(1, &q, properties, &iError), iError,
                         CL_EXTENSION(clReleaseCommandBufferKHR));
         },
         CL_INVALID_VALUE},
    });
    // The cases hold pvShared by reference, so it can go only after the table has run.
    clSVMFree(c, pvShared);
}

// Every alignment up to that of the largest type, long16, is given; 0 asks for that one.
TEST_F(ArgumentCodes, SharedMemoryHasTheAlignmentAskedFor)
{
    // Runs through 0, 1, 2, 4 and on to 128. Doubling 0 would stay at 0 for ever, hence the step
    // to 1.
    for (cl_uint uAlignment = 0; uAlignment <= sizeof(cl_long16); uAlignment = uAlignment ? uAlignment * 2 : 1) {
        // With 0 the expected alignment is 128, the size of long16.
        const uintptr_t uWanted = uAlignment ? uAlignment : sizeof(cl_long16);
        void* pvShared = clSVMAlloc(Context(), CL_MEM_READ_WRITE, 8, uAlignment);
        // Has to stop here: a null pointer is divisible by everything and would pass the next
        // check.
        ASSERT_NE(pvShared, nullptr) << uAlignment;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pvShared) % uWanted, 0u) << uAlignment;
        clSVMFree(Context(), pvShared);
    }
}

// Each list once with a name, and once with the same name again: the standard refuses the second, with
// CL_INVALID_PROPERTY for contexts and memory objects, and CL_INVALID_VALUE for queues, samplers and command buffers.
TEST_F(ArgumentCodes, APropertyNamedTwiceIsRefused)
{
    const cl_context c = Context();
    const cl_command_queue q = Queue();
    cl_int iError = CL_SUCCESS;
    // Takes a name with its value and returns two closed lists: {N, v} becomes {N, v, 0} and {N,
    // v, N, v, 0}. It takes the argument by value because it appends the 0 to it.
    const auto twice = []<typename T>(std::vector<T> pair) {
        std::vector<T> list = pair;
        // Copies from pair and not from list itself, as a vector may not insert a range of its own
        // elements.
        list.insert(list.end(), pair.begin(), pair.end());
        list.push_back(0);
        pair.push_back(0);
        return std::pair{pair, list};
    };
    // The makers below all have the same shape: create from the list, release what came out,
    // return the status. That lets add treat them alike.
    const auto queueWith = [&](const std::vector<cl_queue_properties>& list) {
        return Made(clCreateCommandQueueWithProperties(c, Device(), list.data(), &iError), iError,
                    clReleaseCommandQueue);
    };
    // The device goes into a local variable because the call needs its address.
    const auto contextWith = [&](const std::vector<cl_context_properties>& list) {
        const cl_device_id hDevice = Device();
        return Made(clCreateContext(list.data(), 1, &hDevice, nullptr, nullptr, &iError), iError, clReleaseContext);
    };
    const auto bufferWith = [&](const std::vector<cl_mem_properties>& list) {
        return MadeMem(clCreateBufferWithProperties(c, list.data(), 0, 64, nullptr, &iError), iError);
    };
    // The descriptor is a plain 8 by 8 image without a pitch, so the property list alone decides
    // the outcome.
    const auto imageWith = [&](const std::vector<cl_mem_properties>& list) {
        const cl_image_desc sDesc{CL_MEM_OBJECT_IMAGE2D, 8, 8};
        return MadeMem(clCreateImageWithProperties(c, list.data(), 0, &kR8, &sDesc, nullptr, &iError), iError);
    };
    const auto samplerWith = [&](const std::vector<cl_sampler_properties>& list) {
        return Made(clCreateSamplerWithProperties(c, list.data(), &iError), iError, clReleaseSampler);
    };
    const auto commandBufferWith = [&](const std::vector<cl_command_buffer_properties_khr>& list) {
        return Made(CL_EXTENSION(clCreateCommandBufferKHR)(1, &q, list.data(), &iError), iError,
                    CL_EXTENSION(clReleaseCommandBufferKHR));
    };
    // Property lists hold handles as integers, so the device and the platform are converted once
    // for each list type.
    const auto device = reinterpret_cast<cl_mem_properties>(Device());
    const auto platform = reinterpret_cast<cl_context_properties>(Platform());

    // Filled by add and run at the end. The makers refer to c, q and iError of this test, which
    // outlive that run.
    std::vector<Case> cases;
    // Adds two cases for each property. The closures copy the maker and the lists, because once
    // and repeated are gone when add returns, long before the calls are made.
    const auto add = [&](const char* pszCall, auto make, const auto& pair, cl_int iTwice) {
        const auto [once, repeated] = twice(pair);
        // The single list must succeed. That proves the name and value to be good, so the
        // repetition is the only reason left for the second refusal.
        cases.push_back({pszCall, [=] { return make(once); }, CL_SUCCESS});
        cases.push_back({pszCall, [=] { return make(repeated); }, iTwice});
    };
    add("clCreateCommandQueueWithProperties, CL_QUEUE_PROPERTIES", queueWith,
        std::vector<cl_queue_properties>{CL_QUEUE_PROPERTIES, CL_QUEUE_PROFILING_ENABLE}, CL_INVALID_VALUE);
    // A second queue property, so the check for repeats cannot be tied to CL_QUEUE_PROPERTIES
    // alone.
    add("clCreateCommandQueueWithProperties, CL_QUEUE_PRIORITY_KHR", queueWith,
        std::vector<cl_queue_properties>{CL_QUEUE_PRIORITY_KHR, CL_QUEUE_PRIORITY_LOW_KHR}, CL_INVALID_VALUE);
    add("clCreateContext, CL_CONTEXT_PLATFORM", contextWith,
        std::vector<cl_context_properties>{CL_CONTEXT_PLATFORM, platform}, CL_INVALID_PROPERTY);
    add("clCreateBufferWithProperties, allocation hints", bufferWith,
        std::vector<cl_mem_properties>{CL_MEM_ALLOC_FLAGS_QAV, CL_MEM_ALLOC_GPU_CACHED_QAV}, CL_INVALID_PROPERTY);
    add("clCreateBufferWithProperties, exportable", bufferWith,
        std::vector<cl_mem_properties>{CL_MEM_EXPORTABLE_QAV, 1}, CL_INVALID_PROPERTY);
    // This property is longer than a pair: its own end marker closes the device list before the
    // name comes again, so the parser must step over all three entries.
    add("clCreateBufferWithProperties, device list", bufferWith,
        std::vector<cl_mem_properties>{CL_DEVICE_HANDLE_LIST_KHR, device, CL_DEVICE_HANDLE_LIST_END_KHR},
        CL_INVALID_PROPERTY);
    add("clCreateImageWithProperties, tiling", imageWith,
        std::vector<cl_mem_properties>{CL_MEM_IMAGE_TILING_EXT, CL_IMAGE_TILING_LINEAR_EXT}, CL_INVALID_PROPERTY);
    add("clCreateSamplerWithProperties, filter mode", samplerWith,
        std::vector<cl_sampler_properties>{CL_SAMPLER_FILTER_MODE, CL_FILTER_LINEAR}, CL_INVALID_VALUE);
    // The 0 is the value of the flags and not the end of the list. Repeated, the list reads flags,
    // 0, flags, 0, 0, and a parser that stopped at the first 0 would miss the repeat.
    add("clCreateCommandBufferKHR, flags", commandBufferWith,
        std::vector<cl_command_buffer_properties_khr>{CL_COMMAND_BUFFER_FLAGS_KHR, 0}, CL_INVALID_VALUE);
    ExpectCodes(cases);
}

// Covers arguments, execution info, an image on a short buffer, and image regions with an empty
// side. The kernel is only given arguments and never launched, so it does not matter that refused
// or odd ones remain set.
TEST_F(ArgumentCodes, KernelArgumentsAndImageRegionsGetTheStandardsCode)
{
    // One parameter of each kind, which the cases address by index: 0 is a buffer, 1 a value, 2
    // local memory, 3 an image and 4 a sampler.
    const cl_kernel hKernel = BuildKernel(R"(
        kernel void k(global uint* out, uint value, local uint* scratch, read_only image2d_t image, sampler_t sampler)
        {
            scratch[0] = value + read_imageui(image, sampler, (int2)(0, 0)).x;
            out[0] = scratch[0];
        })",
                                          "k");
    const cl_context c = Context();
    const cl_command_queue q = Queue();
    const cl_mem hImage = NewImage(kR8, {CL_MEM_OBJECT_IMAGE2D, 8, 8});
    const cl_mem hBuffer = NewBuffer(256);
    // One byte less than the 64 that an 8 by 8 image of single bytes needs.
    const cl_mem hSmall = NewBuffer(63);
    void* pvShared = clSVMAlloc(c, CL_MEM_READ_WRITE, 64, 0);
    // Large enough for every transfer below, so host memory is never the problem.
    uint8_t auHost[256] = {};
    const cl_uint uValue = 1;
    // Each has a 0 in one place only, so each of the three dimensions must be checked by itself.
    const size_t auNoWidth[] = {0, 1, 1}, auNoHeight[] = {1, 0, 1}, auNoDepth[] = {1, 1, 0};
    const cl_uint auColour[4] = {};
    // The pitch stays 0, which means closely packed rows: 8 rows of 8 bytes, 64 in all, against a
    // buffer of 63.
    cl_image_desc sOnBuffer{CL_MEM_OBJECT_IMAGE2D, 8, 8};
    sOnBuffer.buffer = hSmall;
    cl_int iError = CL_SUCCESS;
    const auto execInfo = [&](cl_kernel_exec_info uName, size_t uSize, const void* pvValue) {
        return clSetKernelExecInfo(hKernel, uName, uSize, pvValue);
    };
    // The API reads these through a pointer, so they need to be variables.
    const cl_bool bTrue = CL_TRUE, bFalse = CL_FALSE;

    // Null has a different meaning for each kind of parameter: allowed for a buffer, required for
    // local memory, and refused with the kind's own code for a value, an image or a sampler. The
    // shared allocation has 64 bytes, so offset 63 is its last byte and is accepted, while 64 is
    // just past it and is refused. A list of pointers may be empty but must hold whole pointers.
    std::vector<Case> cases{
        {"clSetKernelArg, by value with NULL", [&] { return clSetKernelArg(hKernel, 1, sizeof(cl_uint), nullptr); },
         CL_INVALID_ARG_VALUE},
        {"clSetKernelArg, local with a value", [&] { return clSetKernelArg(hKernel, 2, 16, &uValue); },
         CL_INVALID_ARG_VALUE},
        {"clSetKernelArg, local of size 0", [&] { return clSetKernelArg(hKernel, 2, 0, nullptr); },
         CL_INVALID_ARG_SIZE},
        {"clSetKernelArg, by value of the wrong size", [&] { return clSetKernelArg(hKernel, 1, 2, &uValue); },
         CL_INVALID_ARG_SIZE},
        {"clSetKernelArg, NULL sampler", [&] { return clSetKernelArg(hKernel, 4, sizeof(cl_sampler), nullptr); },
         CL_INVALID_SAMPLER},
        {"clSetKernelArg, NULL image", [&] { return clSetKernelArg(hKernel, 3, sizeof(cl_mem), nullptr); },
         CL_INVALID_MEM_OBJECT},
        {"clSetKernelArg, a buffer for the image", [&] { return clSetKernelArg(hKernel, 3, sizeof(cl_mem), &hBuffer); },
         CL_INVALID_MEM_OBJECT},
        {"clSetKernelArg, NULL buffer", [&] { return clSetKernelArg(hKernel, 0, sizeof(cl_mem), nullptr); },
         CL_SUCCESS},
        {"clSetKernelExecInfo, unknown name", [&] { return execInfo(0x1234, sizeof(bFalse), &bFalse); },
         CL_INVALID_VALUE},
        {"clSetKernelExecInfo, NULL list of pointers",
         [&] { return execInfo(CL_KERNEL_EXEC_INFO_SVM_PTRS, sizeof(void*), nullptr); }, CL_INVALID_VALUE},
        {"clSetKernelExecInfo, empty list of pointers, which clears the list",
         [&] { return execInfo(CL_KERNEL_EXEC_INFO_SVM_PTRS, 0, nullptr); }, CL_SUCCESS},
        {"clSetKernelExecInfo, NULL fine-grain system SVM",
         [&] { return execInfo(CL_KERNEL_EXEC_INFO_SVM_FINE_GRAIN_SYSTEM, 0, nullptr); }, CL_INVALID_VALUE},
        {"clSetKernelArgSVMPointer, into the allocation",
         [&] { return clSetKernelArgSVMPointer(hKernel, 0, static_cast<uint8_t*>(pvShared) + 63); }, CL_SUCCESS},
        {"clSetKernelArgSVMPointer, just past the allocation",
         [&] { return clSetKernelArgSVMPointer(hKernel, 0, static_cast<uint8_t*>(pvShared) + 64); },
         CL_INVALID_ARG_VALUE},
        {"clSetKernelArgSVMPointer, host memory, which the device cannot reach",
         [&] { return clSetKernelArgSVMPointer(hKernel, 0, auHost); }, CL_INVALID_ARG_VALUE},
        {"clSetKernelExecInfo, half a pointer",
         [&] { return execInfo(CL_KERNEL_EXEC_INFO_SVM_PTRS, sizeof(void*) / 2, &pvShared); }, CL_INVALID_VALUE},
        {"clSetKernelExecInfo, list of pointers",
         [&] { return execInfo(CL_KERNEL_EXEC_INFO_SVM_PTRS, sizeof(void*), &pvShared); }, CL_SUCCESS},
        {"clSetKernelExecInfo, fine-grain system SVM, which the device lacks",
         [&] { return execInfo(CL_KERNEL_EXEC_INFO_SVM_FINE_GRAIN_SYSTEM, sizeof(bTrue), &bTrue); },
         CL_INVALID_OPERATION},
        {"clSetKernelExecInfo, no fine-grain system SVM",
         [&] { return execInfo(CL_KERNEL_EXEC_INFO_SVM_FINE_GRAIN_SYSTEM, sizeof(bFalse), &bFalse); }, CL_SUCCESS},
        {"clSetKernelExecInfo, a short cl_bool",
         [&] { return execInfo(CL_KERNEL_EXEC_INFO_SVM_FINE_GRAIN_SYSTEM, 1, &bFalse); }, CL_INVALID_VALUE},
        {"clCreateImage, on a buffer too small",
         [&] { return MadeMem(clCreateImage(c, 0, &kR8, &sOnBuffer, nullptr, &iError), iError); },
         CL_INVALID_IMAGE_SIZE},
    };
    // The loop variable points into arrays of this function, so closures that copy the pointer
    // stay valid until the cases have run.
    for (const size_t* puRegion : {auNoWidth, auNoHeight, auNoDepth}) {
        // Captures by value, because puRegion changes with each turn of the loop and a reference
        // to it would dangle.
        cases.push_back({"clEnqueueWriteImage, region with a 0",
                         [=] {
                             return clEnqueueWriteImage(q, hImage, CL_TRUE, kOrigin, puRegion, 0, 0, auHost, 0, nullptr,
                                                        nullptr);
                         },
                         CL_INVALID_VALUE});
        // Here auHost is captured by reference: the copy inside a closure that is not mutable
        // would be const, and the read needs memory that it may write.
        cases.push_back({"clEnqueueReadImage, region with a 0",
                         [=, &auHost] {
                             return clEnqueueReadImage(q, hImage, CL_TRUE, kOrigin, puRegion, 0, 0, auHost, 0, nullptr,
                                                       nullptr);
                         },
                         CL_INVALID_VALUE});
        // Source and destination are the same image, which makes no difference, since the empty
        // region is to be refused.
        cases.push_back(
            {"clEnqueueCopyImage, region with a 0",
             [=] { return clEnqueueCopyImage(q, hImage, hImage, kOrigin, kOrigin, puRegion, 0, nullptr, nullptr); },
             CL_INVALID_VALUE});
        cases.push_back(
            {"clEnqueueFillImage, region with a 0",
             [=] { return clEnqueueFillImage(q, hImage, auColour, kOrigin, puRegion, 0, nullptr, nullptr); },
             CL_INVALID_VALUE});
        // The buffer has 256 bytes and the image 64, so neither size can cause the refusal.
        cases.push_back(
            {"clEnqueueCopyImageToBuffer, region with a 0",
             [=] { return clEnqueueCopyImageToBuffer(q, hImage, hBuffer, kOrigin, puRegion, 0, 0, nullptr, nullptr); },
             CL_INVALID_VALUE});
        // Has its own status variable because a captured copy could not be written. An unexpected
        // success is unmapped again, so that only the comparison fails.
        cases.push_back({"clEnqueueMapImage, region with a 0",
                         [=] {
                             cl_int iStatus = CL_SUCCESS;
                             size_t uRowPitch = 0;
                             void* pvMapped = clEnqueueMapImage(q, hImage, CL_TRUE, CL_MAP_READ, kOrigin, puRegion,
                                                                &uRowPitch, nullptr, 0, nullptr, nullptr, &iStatus);
                             if (pvMapped)
                                 clEnqueueUnmapMemObject(q, hImage, pvMapped, 0, nullptr, nullptr);
                             return iStatus;
                         },
                         CL_INVALID_VALUE});
    }
    ExpectCodes(cases);
    // If a call was wrongly accepted, its command may still be running; the queue is emptied
    // before the memory goes.
    clFinish(q);
    clSVMFree(c, pvShared);
}

// A repeated device is merged and not refused, and the context reports it once.
TEST_F(ArgumentCodes, ADeviceGivenTwiceMakesAContextOfOneDevice)
{
    const cl_device_id ahDevices[] = {Device(), Device()};
    // Starts as an error, so the creator must write CL_SUCCESS itself.
    cl_int iError = CL_INVALID_VALUE;
    const cl_context hContext = Own(clCreateContext(nullptr, 2, ahDevices, nullptr, nullptr, &iError));
    ASSERT_CL(iError);
    EXPECT_EQ(Info<cl_uint>(clGetContextInfo, hContext, CL_CONTEXT_NUM_DEVICES), 1u);
    EXPECT_EQ(Info<cl_device_id>(clGetContextInfo, hContext, CL_CONTEXT_DEVICES), Device());

    // Building for the same repeated list must work too, although the context knows only one
    // device.
    const char* pszSource = kIncrementSource;
    const cl_program hProgram = Own(clCreateProgramWithSource(hContext, 1, &pszSource, nullptr, nullptr));
    EXPECT_CL(clBuildProgram(hProgram, 2, ahDevices, nullptr, nullptr, nullptr));
}

// A row of texels has the same coordinates in every type of image.
TEST_F(ArgumentCodes, ARowCopiesBetweenImagesOfEveryType)
{
    // Each type appears both as source and as destination below, which makes 36 pairs.
    const cl_mem_object_type kTypes[] = {CL_MEM_OBJECT_IMAGE1D,       CL_MEM_OBJECT_IMAGE1D_BUFFER,
                                         CL_MEM_OBJECT_IMAGE1D_ARRAY, CL_MEM_OBJECT_IMAGE2D,
                                         CL_MEM_OBJECT_IMAGE2D_ARRAY, CL_MEM_OBJECT_IMAGE3D};
    // Makes an image whose texels count upwards from uFirst, so that each one in a row tells where
    // it came from.
    const auto make = [&](cl_mem_object_type eType, uint8_t uFirst) {
        // 8 * 4 * 4 = 128 texels fill the largest type, the 3D image; the smaller ones take only
        // the beginning. With a start of 100 the last value is 227, which still fits into a byte.
        std::vector<uint8_t> texels(eType == CL_MEM_OBJECT_IMAGE1D_BUFFER ? 8 : 8 * 4 * 4);
        std::iota(texels.begin(), texels.end(), uFirst);
        // Width 8, then height, depth and array size of 4 each. One descriptor serves all the
        // types, although each looks only at the sides that it has.
        cl_image_desc sDesc{eType, 8, 4, 4, 4};
        if (eType != CL_MEM_OBJECT_IMAGE1D_BUFFER)
            return NewImage(kR8, sDesc, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, texels.data());
        // An image on a buffer gets its texels from that buffer and not from a host pointer, so
        // the data goes in there first.
        sDesc.buffer = NewBuffer(texels);
        return NewImage(kR8, sDesc);
    };
    // Copies 4 texels to x = 1 and then reads the whole row of 8, so texels beside the target are
    // checked as well.
    const size_t auRegion[] = {4, 1, 1}, auAt[] = {1, 0, 0}, auRow[] = {8, 1, 1};
    for (const cl_mem_object_type eSource : kTypes) {
        for (const cl_mem_object_type eDest : kTypes) {
            SCOPED_TRACE(testing::Message() << std::hex << eSource << " to " << eDest);
            // The two start values keep the ranges apart within the row: 1 to 8 in the source and
            // 100 to 107 in the destination.
            const cl_mem hSource = make(eSource, 1), hDest = make(eDest, 100);
            // Enqueued without an event: the blocking read after it sees the result because both
            // go through the same queue in order.
            ASSERT_CL(clEnqueueCopyImage(Queue(), hSource, hDest, kOrigin, auAt, auRegion, 0, nullptr, nullptr));
            std::vector<uint8_t> row(8);
            ASSERT_CL(
                clEnqueueReadImage(Queue(), hDest, CL_TRUE, kOrigin, auRow, 0, 0, row.data(), 0, nullptr, nullptr));
            // Texels 1 to 4 of the destination have been replaced by 1, 2, 3, 4, while 100 before
            // them and 105 to 107 after them are untouched.
            EXPECT_EQ(row, (std::vector<uint8_t>{100, 1, 2, 3, 4, 105, 106, 107}));
        }
    }
}

// A null local size leaves the choice to the library, but a kernel with a required size has only
// one choice.
TEST_F(ArgumentCodes, ALaunchWithoutLocalSizeTakesTheRequiredSize)
{
    // Each item writes its local size times 100 plus its local id, so one number shows both.
    const cl_kernel hKernel = BuildKernel(R"(
        __attribute__((reqd_work_group_size(4, 1, 1)))
        kernel void k(global uint* out) { out[get_global_id(0)] = get_local_size(0) * 100 + get_local_id(0); })",
                                          "k");
    const cl_mem hOut = NewBuffer(16 * sizeof(cl_uint));
    SetArgs(hKernel, hOut);
    const size_t uItems = 16;
    ASSERT_CL(clEnqueueNDRangeKernel(Queue(), hKernel, 1, nullptr, &uItems, nullptr, 0, nullptr, nullptr));
    std::vector<cl_uint> wanted(16);
    for (cl_uint i = 0; i < wanted.size(); ++i)
        wanted[i] = 400 + i % 4;
    EXPECT_EQ(Read<cl_uint>(hOut), wanted);

    size_t uSuggested = 0;
    // The suggestion has to be the size that the launch really takes, so that both paths agree.
    EXPECT_CL(CL_EXTENSION(clGetKernelSuggestedLocalWorkSizeKHR)(Queue(), hKernel, 1, nullptr, &uItems, &uSuggested));
    EXPECT_EQ(uSuggested, 4u);

    // 6 cannot be divided into groups of 4. The error must come although the caller has named no
    // local size.
    const size_t uUneven = 6;
    EXPECT_EQ(clEnqueueNDRangeKernel(Queue(), hKernel, 1, nullptr, &uUneven, nullptr, 0, nullptr, nullptr),
              CL_INVALID_WORK_GROUP_SIZE);

    // A one-dimensional launch cannot give a kernel the two rows that it requires.
    const cl_kernel hFlat = BuildKernel(R"(
        __attribute__((reqd_work_group_size(4, 2, 1))) kernel void k(global uint* out) { out[0] = 0; })",
                                        "k");
    SetArgs(hFlat, hOut);
    // Agrees with the first side of the required size, so only the missing second dimension is
    // wrong.
    const size_t uLocal = 4;
    // Tries it once without a local size and once with 4. The cast gives the null entry the same
    // type as &uLocal, which the braced list needs.
    for (const size_t* puLocal : {static_cast<const size_t*>(nullptr), &uLocal})
        EXPECT_EQ(clEnqueueNDRangeKernel(Queue(), hFlat, 1, nullptr, &uItems, puLocal, 0, nullptr, nullptr),
                  CL_INVALID_WORK_GROUP_SIZE);
}

// Global sizes, offsets and ids reach the kernel as 32-bit values: a launch goes up to the end of that range.
TEST_F(ArgumentCodes, ALaunchReachesTheLastGlobalIdOf32BitsAndNoFurther)
{
    // Subtracting the offset makes the index start at 0, so 16 words are enough even for ids close
    // to the end of the range.
    const cl_kernel hKernel = BuildKernel(R"(
        kernel void k(global uint* out) { out[get_global_id(0) - get_global_offset(0)] = get_global_id(0); })",
                                          "k");
    const cl_mem hOut = NewBuffer(16 * sizeof(cl_uint));
    SetArgs(hKernel, hOut);
    const auto launch = [&](size_t uOffset, size_t uSize) {
        return clEnqueueNDRangeKernel(Queue(), hKernel, 1, &uOffset, &uSize, nullptr, 0, nullptr, nullptr);
    };
    // The first value that no longer fits into 32 bits.
    constexpr size_t k32Bits = size_t{1} << 32;
    // Here the size alone is too large, so the code names the size and not the offset.
    EXPECT_EQ(launch(0, k32Bits), CL_INVALID_GLOBAL_WORK_SIZE);
    EXPECT_EQ(launch(k32Bits, 1), CL_INVALID_GLOBAL_OFFSET);
    // 2^32 - 15 fits and so does 16, but the last id would be 2^32, one too many. The sum is what
    // counts, and the offset is blamed.
    EXPECT_EQ(launch(k32Bits - 15, 16), CL_INVALID_GLOBAL_OFFSET);
    // The query for a local size must refuse the same ranges as a launch. A case with offset 0 can
    // only fail for its size, which is how the expected code is chosen below.
    const size_t auSuggestFor[][2] = {{0, k32Bits}, {k32Bits - 15, 16}};
    for (const auto& [uOffset, uSize] : auSuggestFor) {
        size_t uLocal = 0;
        EXPECT_EQ(CL_EXTENSION(clGetKernelSuggestedLocalWorkSizeKHR)(Queue(), hKernel, 1, &uOffset, &uSize, &uLocal),
                  uOffset ? CL_INVALID_GLOBAL_OFFSET : CL_INVALID_GLOBAL_WORK_SIZE);
    }
    // One step lower, the last id is 0xFFFFFFFF and the launch has to run.
    ASSERT_CL(launch(k32Bits - 16, 16));
    std::vector<cl_uint> wanted(16);
    // Counts from 0xFFFFFFF0 to 0xFFFFFFFF. The increment after the last element wraps to 0, which
    // is well defined for unsigned values.
    std::iota(wanted.begin(), wanted.end(), cl_uint{0xFFFFFFF0});
    EXPECT_EQ(Read<cl_uint>(hOut), wanted);
}

// The size that the requirements query reports must be exact: one byte less is refused and that
// very size is accepted.
TEST_F(ArgumentCodes, ABufferOfTheRequiredSizeHoldsAYUVImage)
{
    for (const cl_channel_order eOrder : {CL_NV21_QAV, CL_YV12_QAV}) {
        SCOPED_TRACE(eOrder);
        const cl_image_format sFormat{eOrder, CL_UNORM_INT8};
        cl_image_desc sDesc{CL_MEM_OBJECT_IMAGE2D, 64, 30};
        size_t uSize = 0;
        // Asked before any image exists. The descriptor still has no buffer at this point, since
        // the answer decides how large the buffer will be.
        ASSERT_CL(CL_EXTENSION(clGetImageRequirementsInfoEXT)(Context(), nullptr, CL_MEM_READ_ONLY, &sFormat, &sDesc,
                                                              CL_IMAGE_REQUIREMENTS_SIZE_EXT, sizeof(uSize), &uSize,
                                                              nullptr));
        // Only the two sizes on either side of the limit matter here.
        for (const size_t uBufferSize : {uSize - 1, uSize}) {
            // The descriptor is used again for both sizes, with the buffer replaced each time.
            sDesc.buffer = NewBuffer(uBufferSize);
            cl_int iError = CL_SUCCESS;
            const cl_mem hImage = Own(clCreateImage(Context(), CL_MEM_READ_ONLY, &sFormat, &sDesc, nullptr, &iError));
            EXPECT_EQ(iError, uBufferSize == uSize ? CL_SUCCESS : CL_INVALID_IMAGE_SIZE) << uBufferSize;
            // The handle and the code must agree: null when refused, an image when accepted.
            EXPECT_EQ(hImage != nullptr, uBufferSize == uSize);
        }
    }
}

// The standard ties some channel types to some channel orders; any other pair is no format at all.
TEST_F(ArgumentCodes, AChannelTypeOfAnotherOrderIsAnInvalidFormat)
{
    const cl_image_desc sDesc{CL_MEM_OBJECT_IMAGE2D, 8, 8};
    // Tells three outcomes apart: a pair that the standard does not allow, a pair that works, and
    // a pair that is allowed but not offered by this device. The last gets
    // CL_IMAGE_FORMAT_NOT_SUPPORTED, so the check of the pair has to come before the search for
    // support.
    const struct {
        cl_image_format sFormat;
        cl_int iWanted;
    } kCases[] = {
        {{CL_R, CL_UNORM_SHORT_565}, CL_INVALID_IMAGE_FORMAT_DESCRIPTOR},
        {{CL_RGBA, CL_UNORM_SHORT_555}, CL_INVALID_IMAGE_FORMAT_DESCRIPTOR},
        {{CL_RG, CL_UNORM_INT_101010}, CL_INVALID_IMAGE_FORMAT_DESCRIPTOR},
        {{CL_BGRA, CL_FLOAT}, CL_INVALID_IMAGE_FORMAT_DESCRIPTOR},
        {{CL_sRGBA, CL_UNORM_INT16}, CL_INVALID_IMAGE_FORMAT_DESCRIPTOR},
        {{CL_DEPTH, CL_UNORM_INT8}, CL_INVALID_IMAGE_FORMAT_DESCRIPTOR},
        {{CL_RGB, CL_UNORM_SHORT_565}, CL_SUCCESS},
        {{CL_BGRA, CL_UNORM_INT8}, CL_SUCCESS},
        {{CL_DEPTH, CL_FLOAT}, CL_SUCCESS},
        {{CL_BGRA, CL_SIGNED_INT8}, CL_IMAGE_FORMAT_NOT_SUPPORTED},
        {{CL_A, CL_UNORM_INT8}, CL_IMAGE_FORMAT_NOT_SUPPORTED},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.sFormat.image_channel_order << " "
                                        << c.sFormat.image_channel_data_type);
        cl_int iError = CL_SUCCESS;
        // Where a format is accepted after all, the image is released at once, so the cases do not
        // add up.
        EXPECT_EQ(MadeMem(clCreateImage(Context(), CL_MEM_READ_ONLY, &c.sFormat, &sDesc, nullptr, &iError), iError),
                  c.iWanted);
    }
}

// The pitch alignment is that of the rows of an image in a buffer; a 1D image buffer has only one row.
TEST_F(ArgumentCodes, A1DImageBufferTakesTheExactPitchOfItsRow)
{
    // An odd width: times 4, 8 or 16 bytes it is never a multiple of 256, so any alignment to that
    // would show.
    constexpr size_t kWidth = 82733;
    for (const cl_channel_type eType :
         {CL_UNORM_INT8, CL_UNORM_INT16, CL_SIGNED_INT8, CL_SIGNED_INT16, CL_SIGNED_INT32, CL_UNSIGNED_INT8,
          CL_UNSIGNED_INT16, CL_UNSIGNED_INT32, CL_HALF_FLOAT, CL_FLOAT}) {
        SCOPED_TRACE(eType);
        const cl_image_format sFormat{CL_RGBA, eType};
        size_t uElement = 0;
        cl_image_desc sDesc{CL_MEM_OBJECT_IMAGE1D_BUFFER, kWidth, 0};
        // 16 bytes is the largest element here, four channels of 32 bits, so the buffer holds the
        // row in every format.
        sDesc.buffer = NewBuffer(kWidth * 16);
        // Made without a pitch, only to ask the library for the element size instead of keeping a
        // table of sizes in the test.
        const cl_mem hAny = NewImage(sFormat, sDesc);
        ASSERT_CL(clGetImageInfo(hAny, CL_IMAGE_ELEMENT_SIZE, sizeof(uElement), &uElement, nullptr));
        // Tries the exact row, one element more and one element less. Only the short pitch is
        // refused, as the row would not fit into it. The longer one passes even with 16-byte
        // elements, where it is greater than the buffer, because there is no second row for it to
        // reach.
        for (const auto& [uPitch, iWanted] : {std::pair{kWidth * uElement, CL_SUCCESS},
                                              {kWidth * uElement + uElement, CL_SUCCESS},
                                              {kWidth * uElement - uElement, CL_INVALID_IMAGE_DESCRIPTOR}}) {
            sDesc.image_row_pitch = uPitch;
            cl_int iError = CL_SUCCESS;
            EXPECT_EQ(MadeMem(clCreateImage(Context(), CL_MEM_READ_WRITE, &sFormat, &sDesc, nullptr, &iError), iError),
                      iWanted)
                << uPitch;
        }

        // The rows of a 2D image in a buffer still take the alignment.
        const cl_mem hBuffer = NewBuffer(64 * 256);
        // The pitch is the exact row again, 32, 64 or 128 bytes for the formats above. None of
        // these is a multiple of 256, so what a single row may do is refused for several.
        cl_image_desc s2D{CL_MEM_OBJECT_IMAGE2D, 8, 8, 0, 0, 8 * uElement};
        s2D.buffer = hBuffer;
        cl_int iError = CL_SUCCESS;
        EXPECT_EQ(MadeMem(clCreateImage(Context(), CL_MEM_READ_WRITE, &sFormat, &s2D, nullptr, &iError), iError),
                  8 * uElement % 256 ? CL_INVALID_IMAGE_FORMAT_DESCRIPTOR : CL_SUCCESS);
    }
}

// A local size has one to three sides, and every query says how much it writes, in either form of the query.
TEST_F(ArgumentCodes, SubGroupQueriesTakeOneToThreeSizesAndAnswerTheSizeThatTheyWrite)
{
    const cl_kernel hKernel = BuildKernel("kernel void k(global uint* out) { out[0] = 0; }", "k");
    // Four entries, so that an input size of four really has memory behind it, although only three
    // may be accepted.
    const size_t auLocal[4] = {64, 2, 1, 1};
    const size_t uCount = 1;
    // Keeps the kernel and the device fixed. The input comes before the output, each with its size
    // first.
    const auto query = [&](cl_kernel_sub_group_info uName, size_t uInputSize, const void* pvInput, size_t uSize,
                           void* pvValue, size_t* puSizeOut) {
        return clGetKernelSubGroupInfo(hKernel, Device(), uName, uInputSize, pvInput, uSize, pvValue, puSizeOut);
    };
    for (const cl_kernel_sub_group_info uName :
         {CL_KERNEL_MAX_SUB_GROUP_SIZE_FOR_NDRANGE, CL_KERNEL_SUB_GROUP_COUNT_FOR_NDRANGE}) {
        SCOPED_TRACE(uName);
        size_t uValue = 0;
        // One, two or three sides are 8, 16 or 24 bytes where size_t has 8.
        for (const size_t uInputs : {1, 2, 3})
            EXPECT_CL(query(uName, uInputs * sizeof(size_t), auLocal, sizeof(uValue), &uValue, nullptr));
        // Nothing, half a side, four sides, and three sides with one byte over: the size must be a
        // whole number of sides and not merely lie in the range.
        for (const size_t uInputSize : {size_t{0}, sizeof(size_t) / 2, 4 * sizeof(size_t), 3 * sizeof(size_t) + 1})
            EXPECT_EQ(query(uName, uInputSize, auLocal, sizeof(uValue), &uValue, nullptr), CL_INVALID_VALUE)
                << uInputSize;
    }
    // This query goes the other way, from a number of sub-groups to a local size. Its input is one
    // count, so two values are refused.
    EXPECT_EQ(query(CL_KERNEL_LOCAL_SIZE_FOR_SUB_GROUP_COUNT, 2 * sizeof(size_t), auLocal, 0, nullptr, nullptr),
              CL_INVALID_VALUE);

    // The room offered decides how many sides are answered. The last value is far more than three
    // sides need.
    for (const size_t uRoom : {size_t{0}, sizeof(size_t), 2 * sizeof(size_t), 3 * sizeof(size_t), size_t{65536}}) {
        SCOPED_TRACE(uRoom);
        size_t uSizeOfSize = 0, uSizeOfValue = 0;
        // First the form without a value pointer, which must announce exactly the size that the
        // second form then writes.
        EXPECT_CL(
            query(CL_KERNEL_LOCAL_SIZE_FOR_SUB_GROUP_COUNT, sizeof(uCount), &uCount, uRoom, nullptr, &uSizeOfSize));
        // With 8-byte sizes, a room of 0 still gives one side and 8 bytes, 16 gives two sides, and
        // 65536 would be 8192 sides but is limited to three and 24 bytes.
        const size_t uWanted = std::clamp<size_t>(uRoom / sizeof(size_t), 1, 3) * sizeof(size_t);
        EXPECT_EQ(uSizeOfSize, uWanted);
        // With no room there is nothing to write to, so only the first form applies.
        if (uRoom == 0)
            continue;
        // Filled with 7, which is not an expected side, so that entries the query leaves alone can
        // be told from those it writes.
        std::vector<size_t> value(uRoom / sizeof(size_t), 7);
        EXPECT_CL(query(CL_KERNEL_LOCAL_SIZE_FOR_SUB_GROUP_COUNT, sizeof(uCount), &uCount, uRoom, value.data(),
                        &uSizeOfValue));
        EXPECT_EQ(uSizeOfValue, uWanted);
        // One sub-group comes out as 128 items along the first side.
        EXPECT_EQ(value[0], 128u);
        // With room for 65536 bytes the result is 128, 1, 1 and then only 7s: writing past the
        // third side would show here, even though the room allows it.
        for (size_t i = 1; i < value.size(); ++i)
            EXPECT_EQ(value[i], i * sizeof(size_t) < uWanted ? 1u : 7u) << i;
    }
}

// Only what clSVMAlloc answered frees an allocation.
TEST_F(ArgumentCodes, OnlyThePointerThatAnAllocationBeginsAtFreesIt)
{
    const cl_context c = Context();
    const cl_command_queue q = Queue();
    // Freeing gives no status, so the test looks at the memory itself after each attempt.
    auto* pShared = static_cast<uint8_t*>(clSVMAlloc(c, CL_MEM_READ_WRITE, 8192, 0));
    ASSERT_NE(pShared, nullptr);
    // Answers true only if the device can still fill the allocation and the host reads all 8192
    // bytes back. The map is blocking, so the fill is done before counting starts. The && chain
    // stops at the first failure, so memory that could not be mapped is not read.
    const auto stillThere = [&] {
        const uint8_t uPattern = 0x5A;
        return clEnqueueSVMMemFill(q, pShared, &uPattern, 1, 8192, 0, nullptr, nullptr) == CL_SUCCESS &&
               clEnqueueSVMMap(q, CL_TRUE, CL_MAP_READ, pShared, 8192, 0, nullptr, nullptr) == CL_SUCCESS &&
               std::count(pShared, pShared + 8192, uPattern) == 8192 &&
               clEnqueueSVMUnmap(q, pShared, 0, nullptr, nullptr) == CL_SUCCESS && clFinish(q) == CL_SUCCESS;
    };
    // Reaches from just behind the start to the very last byte.
    for (const size_t uOffset : {1, 4, 4000, 8191}) {
        clSVMFree(c, pShared + uOffset);
        EXPECT_TRUE(stillThere()) << uOffset;
    }
    void* apvInside[] = {pShared + 16};
    // The enqueued form accepts the pointer and the command runs, but it must free nothing either.
    ASSERT_CL(clEnqueueSVMFree(q, 1, apvInside, nullptr, nullptr, 0, nullptr, nullptr));
    // Waits until the command has run; checking earlier would prove nothing.
    ASSERT_CL(clFinish(q));
    EXPECT_TRUE(stillThere());

    clSVMFree(c, pShared);
    // After the real pointer is freed, the library no longer knows the range and refuses the map.
    // The pointer is passed only as a value and not read through.
    EXPECT_EQ(clEnqueueSVMMap(q, CL_TRUE, CL_MAP_READ, pShared, 8192, 0, nullptr, nullptr), CL_INVALID_VALUE);
}

// Zeroes, which no object of the library is.
template <typename Handle>
Handle NotAnObject()
{
    // Static, so the memory stays valid for as long as a handle is in use, with one block for each
    // handle type. 512 aligned bytes leave room for the library to look at the start of a supposed
    // object without leaving the block.
    alignas(64) static uint64_t auZeroes[64] = {};
    return reinterpret_cast<Handle>(auZeroes);
}

// Gives each entry point one bad handle among good arguments and wants the code for that kind of
// handle, not a general one and not a crash.
TEST_F(ArgumentCodes, AHandleThatIsNoObjectOfItsKindGetsThatKindsError)
{
    // The short names up to cb are the bad handles; names that begin with h are real objects. A
    // case therefore shows at a glance which argument is wrong.
    const cl_platform_id p = NotAnObject<cl_platform_id>();
    const cl_device_id d = NotAnObject<cl_device_id>();
    const cl_context c = NotAnObject<cl_context>();
    const cl_command_queue q = NotAnObject<cl_command_queue>();
    const cl_mem m = NotAnObject<cl_mem>();
    const cl_sampler s = NotAnObject<cl_sampler>();
    const cl_program pr = NotAnObject<cl_program>();
    const cl_kernel k = NotAnObject<cl_kernel>();
    const cl_event e = NotAnObject<cl_event>();
    const cl_command_buffer_khr cb = NotAnObject<cl_command_buffer_khr>();

    const cl_device_id hDevice = Device();
    const cl_context hContext = Context();
    const cl_command_queue hQueue = Queue();
    const cl_mem hBuffer = NewBuffer(64);
    const cl_mem hImage = NewImage(kR8, {CL_MEM_OBJECT_IMAGE2D, 8, 8});
    const cl_kernel hKernel = BuildKernel(R"(
        kernel void k(global uint* out, read_only image2d_t image, sampler_t sampler)
        {
            out[0] = read_imageui(image, sampler, (int2)(0, 0)).x;
        })",
                                          "k");
    // Borrowed from the kernel: the query adds no reference, so it must not be released here, and
    // it lives as long as the kernel.
    const cl_program hProgram = Info<cl_program>(clGetKernelInfo, hKernel, CL_KERNEL_PROGRAM);
    const char* pszSource = kIncrementSource;
    const cl_event hUser = UserEvent();
    // Never finalized, so it still accepts commands and the last cases get as far as checking the
    // kernel or the buffer.
    const cl_command_buffer_khr hRecording = CreateCommandBuffer(hQueue);
    void* pvShared = clSVMAlloc(hContext, CL_MEM_READ_WRITE, 64, 0);
    // Two arrays with the same pointer, because the enqueued free takes pointers to writable
    // memory and the migration takes pointers to const.
    void* apvShared[] = {pvShared};
    const void* apvConstShared[] = {pvShared};
    // Serves as destination, source, fill pattern, program binary and intermediate code. What it
    // holds does not matter, since the bad handle must be refused first.
    uint8_t auHost[64] = {};
    size_t uSize = 0;
    cl_uint uCount = 0;
    cl_int iError = CL_SUCCESS;
    const cl_uint auColour[4] = {};
    const size_t uItems = 1;
    const unsigned char* pBinary = auHost;
    const size_t uBinarySize = sizeof(auHost);
    // These callbacks do nothing. They are passed only because a null callback would be a fault of
    // its own and could be reported in place of the handle.
    const auto onContext = [](cl_context, void*) {};
    const auto onMem = [](cl_mem, void*) {};
    const auto onEvent = [](cl_event, cl_int, void*) {};
    const auto native = [](void*) {};
    // Turns a created object or a mapped pointer into a status. The call in the argument has
    // finished before the body reads iError, so the value is current.
    const auto made = [&](auto hObject) { return hObject ? CL_SUCCESS : iError; };
    // Everything but the buffer is valid. The bad handle sits inside the descriptor here, so the
    // expected code is the one for descriptors and not for memory objects.
    cl_image_desc sOnBadBuffer{CL_MEM_OBJECT_IMAGE1D_BUFFER, 8};
    sOnBadBuffer.buffer = m;
    const cl_image_desc sImageDesc{CL_MEM_OBJECT_IMAGE2D, 8, 8};
    const size_t auRegion[3] = {1, 1, 1};

    // The cases are grouped by the kind of bad handle, from platforms to command buffers. Queries
    // ask only for the size, with no room and a null value, which is valid, so nothing else can be
    // refused. Real objects of the wrong kind are tried too: a buffer is no image and no pipe. An
    // event is refused with CL_INVALID_EVENT when it is the subject of the call, but with
    // CL_INVALID_EVENT_WAIT_LIST when it stands in a marker's wait list.
    ExpectCodes({
        {"clGetPlatformInfo", [&] { return clGetPlatformInfo(p, CL_PLATFORM_NAME, 0, nullptr, &uSize); },
         CL_INVALID_PLATFORM},
        {"clGetDeviceIDs", [&] { return clGetDeviceIDs(p, CL_DEVICE_TYPE_ALL, 0, nullptr, &uCount); },
         CL_INVALID_PLATFORM},
        {"clUnloadPlatformCompiler", [&] { return clUnloadPlatformCompiler(p); }, CL_INVALID_PLATFORM},

        {"clGetDeviceInfo", [&] { return clGetDeviceInfo(d, CL_DEVICE_NAME, 0, nullptr, &uSize); }, CL_INVALID_DEVICE},
        {"clRetainDevice", [&] { return clRetainDevice(d); }, CL_INVALID_DEVICE},
        {"clReleaseDevice", [&] { return clReleaseDevice(d); }, CL_INVALID_DEVICE},
        {"clCreateSubDevices",
         [&] {
             // A valid request with its closing 0, so that the device is the only thing wrong.
             const cl_device_partition_property properties[] = {CL_DEVICE_PARTITION_EQUALLY, 1, 0};
             return clCreateSubDevices(d, properties, 0, nullptr, &uCount);
         },
         CL_INVALID_DEVICE},
        {"clGetHostTimer",
         [&] {
             // The timers must have somewhere to write, as a null pointer would be refused with
             // CL_INVALID_VALUE.
             cl_ulong uTime = 0;
             return clGetHostTimer(d, &uTime);
         },
         CL_INVALID_DEVICE},
        {"clGetDeviceAndHostTimer",
         [&] {
             cl_ulong uDevice = 0, uHost = 0;
             return clGetDeviceAndHostTimer(d, &uDevice, &uHost);
         },
         CL_INVALID_DEVICE},
        {"clCreateContext", [&] { return made(clCreateContext(nullptr, 1, &d, nullptr, nullptr, &iError)); },
         CL_INVALID_DEVICE},
        {"clCreateCommandQueue", [&] { return made(clCreateCommandQueue(hContext, d, 0, &iError)); },
         CL_INVALID_DEVICE},
        {"clBuildProgram", [&] { return clBuildProgram(hProgram, 1, &d, nullptr, nullptr, nullptr); },
         CL_INVALID_DEVICE},
        {"clGetProgramBuildInfo",
         [&] { return clGetProgramBuildInfo(hProgram, d, CL_PROGRAM_BUILD_STATUS, 0, nullptr, &uSize); },
         CL_INVALID_DEVICE},
        {"clGetKernelWorkGroupInfo",
         [&] { return clGetKernelWorkGroupInfo(hKernel, d, CL_KERNEL_WORK_GROUP_SIZE, 0, nullptr, &uSize); },
         CL_INVALID_DEVICE},

        {"clGetContextInfo", [&] { return clGetContextInfo(c, CL_CONTEXT_NUM_DEVICES, 0, nullptr, &uSize); },
         CL_INVALID_CONTEXT},
        {"clRetainContext", [&] { return clRetainContext(c); }, CL_INVALID_CONTEXT},
        {"clReleaseContext", [&] { return clReleaseContext(c); }, CL_INVALID_CONTEXT},
        {"clSetContextDestructorCallback", [&] { return clSetContextDestructorCallback(c, onContext, nullptr); },
         CL_INVALID_CONTEXT},
        {"clCreateBuffer", [&] { return made(clCreateBuffer(c, 0, 64, nullptr, &iError)); }, CL_INVALID_CONTEXT},
        {"clCreateImage", [&] { return made(clCreateImage(c, 0, &kR8, &sImageDesc, nullptr, &iError)); },
         CL_INVALID_CONTEXT},
        {"clCreatePipe", [&] { return made(clCreatePipe(c, 0, 4, 4, nullptr, &iError)); }, CL_INVALID_CONTEXT},
        {"clGetSupportedImageFormats",
         [&] { return clGetSupportedImageFormats(c, 0, CL_MEM_OBJECT_IMAGE2D, 0, nullptr, &uCount); },
         CL_INVALID_CONTEXT},
        {"clCreateSampler",
         [&] { return made(clCreateSampler(c, CL_FALSE, CL_ADDRESS_NONE, CL_FILTER_NEAREST, &iError)); },
         CL_INVALID_CONTEXT},
        {"clCreateProgramWithSource",
         [&] { return made(clCreateProgramWithSource(c, 1, &pszSource, nullptr, &iError)); }, CL_INVALID_CONTEXT},
        {"clCreateProgramWithBinary",
         [&] { return made(clCreateProgramWithBinary(c, 1, &hDevice, &uBinarySize, &pBinary, nullptr, &iError)); },
         CL_INVALID_CONTEXT},
        {"clCreateProgramWithIL", [&] { return made(clCreateProgramWithIL(c, auHost, sizeof(auHost), &iError)); },
         CL_INVALID_CONTEXT},
        {"clCreateProgramWithBuiltInKernels",
         [&] { return made(clCreateProgramWithBuiltInKernels(c, 1, &hDevice, "k", &iError)); }, CL_INVALID_CONTEXT},
        {"clLinkProgram",
         [&] { return made(clLinkProgram(c, 0, nullptr, nullptr, 1, &hProgram, nullptr, nullptr, &iError)); },
         CL_INVALID_CONTEXT},
        {"clCreateUserEvent", [&] { return made(clCreateUserEvent(c, &iError)); }, CL_INVALID_CONTEXT},
        {"clCreateCommandQueueWithProperties",
         [&] { return made(clCreateCommandQueueWithProperties(c, hDevice, nullptr, &iError)); }, CL_INVALID_CONTEXT},
        {"clGetImageRequirementsInfoEXT",
         [&] {
             // Only the size is asked for, and format and descriptor are both good, which leaves
             // the context.
             return CL_EXTENSION(clGetImageRequirementsInfoEXT)(c, nullptr, 0, &kR8, &sImageDesc,
                                                                CL_IMAGE_REQUIREMENTS_SIZE_EXT, 0, nullptr, &uSize);
         },
         CL_INVALID_CONTEXT},

        {"clGetCommandQueueInfo", [&] { return clGetCommandQueueInfo(q, CL_QUEUE_CONTEXT, 0, nullptr, &uSize); },
         CL_INVALID_COMMAND_QUEUE},
        {"clRetainCommandQueue", [&] { return clRetainCommandQueue(q); }, CL_INVALID_COMMAND_QUEUE},
        {"clReleaseCommandQueue", [&] { return clReleaseCommandQueue(q); }, CL_INVALID_COMMAND_QUEUE},
        {"clFlush", [&] { return clFlush(q); }, CL_INVALID_COMMAND_QUEUE},
        {"clFinish", [&] { return clFinish(q); }, CL_INVALID_COMMAND_QUEUE},
        {"clEnqueueReadBuffer",
         [&] { return clEnqueueReadBuffer(q, hBuffer, CL_TRUE, 0, 4, auHost, 0, nullptr, nullptr); },
         CL_INVALID_COMMAND_QUEUE},
        {"clEnqueueWriteBuffer",
         [&] { return clEnqueueWriteBuffer(q, hBuffer, CL_TRUE, 0, 4, auHost, 0, nullptr, nullptr); },
         CL_INVALID_COMMAND_QUEUE},
        {"clEnqueueCopyBuffer", [&] { return clEnqueueCopyBuffer(q, hBuffer, hBuffer, 0, 8, 4, 0, nullptr, nullptr); },
         CL_INVALID_COMMAND_QUEUE},
        {"clEnqueueFillBuffer", [&] { return clEnqueueFillBuffer(q, hBuffer, auHost, 4, 0, 4, 0, nullptr, nullptr); },
         CL_INVALID_COMMAND_QUEUE},
        {"clEnqueueReadBufferRect",
         [&] {
             // All four pitches are 0, which lets the library derive them from the region of one
             // byte.
             return clEnqueueReadBufferRect(q, hBuffer, CL_TRUE, kOrigin, kOrigin, auRegion, 0, 0, 0, 0, auHost, 0,
                                            nullptr, nullptr);
         },
         CL_INVALID_COMMAND_QUEUE},
        {"clEnqueueReadImage",
         [&] { return clEnqueueReadImage(q, hImage, CL_TRUE, kOrigin, auRegion, 0, 0, auHost, 0, nullptr, nullptr); },
         CL_INVALID_COMMAND_QUEUE},
        {"clEnqueueFillImage",
         [&] { return clEnqueueFillImage(q, hImage, auColour, kOrigin, auRegion, 0, nullptr, nullptr); },
         CL_INVALID_COMMAND_QUEUE},
        {"clEnqueueCopyImageToBuffer",
         [&] { return clEnqueueCopyImageToBuffer(q, hImage, hBuffer, kOrigin, auRegion, 0, 0, nullptr, nullptr); },
         CL_INVALID_COMMAND_QUEUE},
        {"clEnqueueMapBuffer",
         [&] { return made(clEnqueueMapBuffer(q, hBuffer, CL_TRUE, CL_MAP_READ, 0, 4, 0, nullptr, nullptr, &iError)); },
         CL_INVALID_COMMAND_QUEUE},
        {"clEnqueueUnmapMemObject", [&] { return clEnqueueUnmapMemObject(q, hBuffer, auHost, 0, nullptr, nullptr); },
         CL_INVALID_COMMAND_QUEUE},
        {"clEnqueueMigrateMemObjects",
         [&] { return clEnqueueMigrateMemObjects(q, 1, &hBuffer, 0, 0, nullptr, nullptr); }, CL_INVALID_COMMAND_QUEUE},
        {"clEnqueueSVMFree", [&] { return clEnqueueSVMFree(q, 1, apvShared, nullptr, nullptr, 0, nullptr, nullptr); },
         CL_INVALID_COMMAND_QUEUE},
        {"clEnqueueSVMMemcpy", [&] { return clEnqueueSVMMemcpy(q, CL_TRUE, pvShared, auHost, 4, 0, nullptr, nullptr); },
         CL_INVALID_COMMAND_QUEUE},
        {"clEnqueueSVMMemFill", [&] { return clEnqueueSVMMemFill(q, pvShared, auHost, 4, 4, 0, nullptr, nullptr); },
         CL_INVALID_COMMAND_QUEUE},
        {"clEnqueueSVMMap", [&] { return clEnqueueSVMMap(q, CL_TRUE, CL_MAP_READ, pvShared, 4, 0, nullptr, nullptr); },
         CL_INVALID_COMMAND_QUEUE},
        {"clEnqueueSVMUnmap", [&] { return clEnqueueSVMUnmap(q, pvShared, 0, nullptr, nullptr); },
         CL_INVALID_COMMAND_QUEUE},
        {"clEnqueueSVMMigrateMem",
         [&] { return clEnqueueSVMMigrateMem(q, 1, apvConstShared, nullptr, 0, 0, nullptr, nullptr); },
         CL_INVALID_COMMAND_QUEUE},
        {"clEnqueueMarkerWithWaitList", [&] { return clEnqueueMarkerWithWaitList(q, 0, nullptr, nullptr); },
         CL_INVALID_COMMAND_QUEUE},
        {"clEnqueueBarrierWithWaitList", [&] { return clEnqueueBarrierWithWaitList(q, 0, nullptr, nullptr); },
         CL_INVALID_COMMAND_QUEUE},
        {"clEnqueueWaitForEvents", [&] { return clEnqueueWaitForEvents(q, 1, &hUser); }, CL_INVALID_COMMAND_QUEUE},
        {"clEnqueueNativeKernel",
         [&] { return clEnqueueNativeKernel(q, native, auHost, 8, 0, nullptr, nullptr, 0, nullptr, nullptr); },
         CL_INVALID_COMMAND_QUEUE},
        {"clEnqueueNDRangeKernel",
         [&] { return clEnqueueNDRangeKernel(q, hKernel, 1, nullptr, &uItems, nullptr, 0, nullptr, nullptr); },
         CL_INVALID_COMMAND_QUEUE},
        {"clEnqueueTask", [&] { return clEnqueueTask(q, hKernel, 0, nullptr, nullptr); }, CL_INVALID_COMMAND_QUEUE},
        {"clEnqueueAcquireExternalMemObjectsKHR",
         [&] { return CL_EXTENSION(clEnqueueAcquireExternalMemObjectsKHR)(q, 1, &hBuffer, 0, nullptr, nullptr); },
         CL_INVALID_COMMAND_QUEUE},
        {"clCreateCommandBufferKHR",
         [&] { return made(CL_EXTENSION(clCreateCommandBufferKHR)(1, &q, nullptr, &iError)); },
         CL_INVALID_COMMAND_QUEUE},

        {"clCreateImage on no buffer",
         [&] { return made(clCreateImage(hContext, 0, &kR8, &sOnBadBuffer, nullptr, &iError)); },
         CL_INVALID_IMAGE_DESCRIPTOR},
        {"clGetMemObjectInfo", [&] { return clGetMemObjectInfo(m, CL_MEM_SIZE, 0, nullptr, &uSize); },
         CL_INVALID_MEM_OBJECT},
        {"clGetImageInfo", [&] { return clGetImageInfo(m, CL_IMAGE_WIDTH, 0, nullptr, &uSize); },
         CL_INVALID_MEM_OBJECT},
        {"clGetImageInfo of a buffer", [&] { return clGetImageInfo(hBuffer, CL_IMAGE_WIDTH, 0, nullptr, &uSize); },
         CL_INVALID_MEM_OBJECT},
        {"clGetPipeInfo of a buffer", [&] { return clGetPipeInfo(hBuffer, CL_PIPE_PACKET_SIZE, 0, nullptr, &uSize); },
         CL_INVALID_MEM_OBJECT},
        {"clRetainMemObject", [&] { return clRetainMemObject(m); }, CL_INVALID_MEM_OBJECT},
        {"clReleaseMemObject", [&] { return clReleaseMemObject(m); }, CL_INVALID_MEM_OBJECT},
        {"clSetMemObjectDestructorCallback", [&] { return clSetMemObjectDestructorCallback(m, onMem, nullptr); },
         CL_INVALID_MEM_OBJECT},
        {"clCreateSubBuffer",
         [&] {
             // The first 4 bytes would be a fine region of a real buffer, so the parent handle is
             // all that can be refused.
             const cl_buffer_region sRegion{0, 4};
             return made(clCreateSubBuffer(m, 0, CL_BUFFER_CREATE_TYPE_REGION, &sRegion, &iError));
         },
         CL_INVALID_MEM_OBJECT},
        {"clEnqueueReadBuffer of no buffer",
         [&] { return clEnqueueReadBuffer(hQueue, m, CL_TRUE, 0, 4, auHost, 0, nullptr, nullptr); },
         CL_INVALID_MEM_OBJECT},
        {"clEnqueueCopyBuffer of no buffer",
         [&] { return clEnqueueCopyBuffer(hQueue, hBuffer, m, 0, 0, 4, 0, nullptr, nullptr); }, CL_INVALID_MEM_OBJECT},
        {"clEnqueueFillBuffer of no buffer",
         [&] { return clEnqueueFillBuffer(hQueue, m, auHost, 4, 0, 4, 0, nullptr, nullptr); }, CL_INVALID_MEM_OBJECT},
        {"clEnqueueReadImage of no image",
         [&] { return clEnqueueReadImage(hQueue, m, CL_TRUE, kOrigin, auRegion, 0, 0, auHost, 0, nullptr, nullptr); },
         CL_INVALID_MEM_OBJECT},
        {"clEnqueueCopyImage of no image",
         [&] { return clEnqueueCopyImage(hQueue, m, hImage, kOrigin, kOrigin, auRegion, 0, nullptr, nullptr); },
         CL_INVALID_MEM_OBJECT},
        {"clEnqueueMapBuffer of no buffer",
         [&] { return made(clEnqueueMapBuffer(hQueue, m, CL_TRUE, CL_MAP_READ, 0, 4, 0, nullptr, nullptr, &iError)); },
         CL_INVALID_MEM_OBJECT},
        {"clEnqueueUnmapMemObject of no object",
         [&] { return clEnqueueUnmapMemObject(hQueue, m, auHost, 0, nullptr, nullptr); }, CL_INVALID_MEM_OBJECT},
        {"clEnqueueMigrateMemObjects of no object",
         [&] { return clEnqueueMigrateMemObjects(hQueue, 1, &m, 0, 0, nullptr, nullptr); }, CL_INVALID_MEM_OBJECT},
        {"clEnqueueNativeKernel with no buffer",
         [&] {
             // Names the place within the arguments where the buffer's address would be put. The
             // block passed is 8 bytes, room for that one pointer.
             const void* apvAt[] = {auHost};
             return clEnqueueNativeKernel(hQueue, native, auHost, 8, 1, &m, apvAt, 0, nullptr, nullptr);
         },
         CL_INVALID_MEM_OBJECT},
        {"clEnqueueAcquireExternalMemObjectsKHR of no object",
         [&] { return CL_EXTENSION(clEnqueueAcquireExternalMemObjectsKHR)(hQueue, 1, &m, 0, nullptr, nullptr); },
         CL_INVALID_MEM_OBJECT},
        {"clGetMemHandleForTypeKHR",
         [&] {
             // The whole array is offered as room, so the size cannot be refused before the
             // handle.
             return CL_EXTENSION(clGetMemHandleForTypeKHR)(m, hDevice, CL_EXTERNAL_MEMORY_HANDLE_DMA_BUF_KHR,
                                                           sizeof(auHost), auHost, &uSize);
         },
         CL_INVALID_MEM_OBJECT},
        {"clSetKernelArg with no buffer", [&] { return clSetKernelArg(hKernel, 0, sizeof(m), &m); },
         CL_INVALID_MEM_OBJECT},
        {"clSetKernelArg with no image", [&] { return clSetKernelArg(hKernel, 1, sizeof(m), &m); },
         CL_INVALID_MEM_OBJECT},

        {"clGetSamplerInfo", [&] { return clGetSamplerInfo(s, CL_SAMPLER_CONTEXT, 0, nullptr, &uSize); },
         CL_INVALID_SAMPLER},
        {"clRetainSampler", [&] { return clRetainSampler(s); }, CL_INVALID_SAMPLER},
        {"clReleaseSampler", [&] { return clReleaseSampler(s); }, CL_INVALID_SAMPLER},
        {"clSetKernelArg with no sampler", [&] { return clSetKernelArg(hKernel, 2, sizeof(s), &s); },
         CL_INVALID_SAMPLER},

        {"clGetProgramInfo", [&] { return clGetProgramInfo(pr, CL_PROGRAM_NUM_KERNELS, 0, nullptr, &uSize); },
         CL_INVALID_PROGRAM},
        {"clGetProgramBuildInfo",
         [&] { return clGetProgramBuildInfo(pr, hDevice, CL_PROGRAM_BUILD_STATUS, 0, nullptr, &uSize); },
         CL_INVALID_PROGRAM},
        {"clBuildProgram", [&] { return clBuildProgram(pr, 0, nullptr, nullptr, nullptr, nullptr); },
         CL_INVALID_PROGRAM},
        {"clCompileProgram",
         [&] { return clCompileProgram(pr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr); },
         CL_INVALID_PROGRAM},
        {"clLinkProgram of no program",
         [&] { return made(clLinkProgram(hContext, 0, nullptr, nullptr, 1, &pr, nullptr, nullptr, &iError)); },
         CL_INVALID_PROGRAM},
        {"clRetainProgram", [&] { return clRetainProgram(pr); }, CL_INVALID_PROGRAM},
        {"clReleaseProgram", [&] { return clReleaseProgram(pr); }, CL_INVALID_PROGRAM},
        {"clCreateKernel", [&] { return made(clCreateKernel(pr, "k", &iError)); }, CL_INVALID_PROGRAM},
        {"clCreateKernelsInProgram", [&] { return clCreateKernelsInProgram(pr, 0, nullptr, &uCount); },
         CL_INVALID_PROGRAM},
        {"clSetProgramSpecializationConstant", [&] { return clSetProgramSpecializationConstant(pr, 0, 4, auHost); },
         CL_INVALID_PROGRAM},

        {"clGetKernelInfo", [&] { return clGetKernelInfo(k, CL_KERNEL_NUM_ARGS, 0, nullptr, &uSize); },
         CL_INVALID_KERNEL},
        {"clGetKernelWorkGroupInfo",
         [&] { return clGetKernelWorkGroupInfo(k, hDevice, CL_KERNEL_WORK_GROUP_SIZE, 0, nullptr, &uSize); },
         CL_INVALID_KERNEL},
        {"clGetKernelArgInfo", [&] { return clGetKernelArgInfo(k, 0, CL_KERNEL_ARG_NAME, 0, nullptr, &uSize); },
         CL_INVALID_KERNEL},
        {"clGetKernelSubGroupInfo",
         [&] {
             return clGetKernelSubGroupInfo(k, hDevice, CL_KERNEL_MAX_NUM_SUB_GROUPS, 0, nullptr, 0, nullptr, &uSize);
         },
         CL_INVALID_KERNEL},
        {"clSetKernelArg", [&] { return clSetKernelArg(k, 0, sizeof(hBuffer), &hBuffer); }, CL_INVALID_KERNEL},
        {"clSetKernelArgSVMPointer", [&] { return clSetKernelArgSVMPointer(k, 0, pvShared); }, CL_INVALID_KERNEL},
        {"clSetKernelExecInfo",
         [&] { return clSetKernelExecInfo(k, CL_KERNEL_EXEC_INFO_SVM_PTRS, sizeof(void*), apvShared); },
         CL_INVALID_KERNEL},
        {"clRetainKernel", [&] { return clRetainKernel(k); }, CL_INVALID_KERNEL},
        {"clReleaseKernel", [&] { return clReleaseKernel(k); }, CL_INVALID_KERNEL},
        {"clCloneKernel", [&] { return made(clCloneKernel(k, &iError)); }, CL_INVALID_KERNEL},
        {"clEnqueueNDRangeKernel of no kernel",
         [&] { return clEnqueueNDRangeKernel(hQueue, k, 1, nullptr, &uItems, nullptr, 0, nullptr, nullptr); },
         CL_INVALID_KERNEL},
        {"clEnqueueTask of no kernel", [&] { return clEnqueueTask(hQueue, k, 0, nullptr, nullptr); },
         CL_INVALID_KERNEL},
        {"clGetKernelSuggestedLocalWorkSizeKHR",
         [&] {
             // The result needs a valid place even though the call is expected to fail.
             size_t uLocal = 0;
             return CL_EXTENSION(clGetKernelSuggestedLocalWorkSizeKHR)(hQueue, k, 1, nullptr, &uItems, &uLocal);
         },
         CL_INVALID_KERNEL},

        {"clGetEventInfo", [&] { return clGetEventInfo(e, CL_EVENT_CONTEXT, 0, nullptr, &uSize); }, CL_INVALID_EVENT},
        {"clGetEventProfilingInfo",
         [&] { return clGetEventProfilingInfo(e, CL_PROFILING_COMMAND_END, 0, nullptr, &uSize); }, CL_INVALID_EVENT},
        {"clRetainEvent", [&] { return clRetainEvent(e); }, CL_INVALID_EVENT},
        {"clReleaseEvent", [&] { return clReleaseEvent(e); }, CL_INVALID_EVENT},
        {"clSetUserEventStatus", [&] { return clSetUserEventStatus(e, CL_COMPLETE); }, CL_INVALID_EVENT},
        {"clSetEventCallback", [&] { return clSetEventCallback(e, CL_COMPLETE, onEvent, nullptr); }, CL_INVALID_EVENT},
        {"clWaitForEvents", [&] { return clWaitForEvents(1, &e); }, CL_INVALID_EVENT},
        {"clEnqueueWaitForEvents of no event", [&] { return clEnqueueWaitForEvents(hQueue, 1, &e); }, CL_INVALID_EVENT},
        {"clEnqueueMarkerWithWaitList of no event", [&] { return clEnqueueMarkerWithWaitList(hQueue, 1, &e, nullptr); },
         CL_INVALID_EVENT_WAIT_LIST},

        {"clRetainCommandBufferKHR", [&] { return CL_EXTENSION(clRetainCommandBufferKHR)(cb); },
         CL_INVALID_COMMAND_BUFFER_KHR},
        {"clReleaseCommandBufferKHR", [&] { return CL_EXTENSION(clReleaseCommandBufferKHR)(cb); },
         CL_INVALID_COMMAND_BUFFER_KHR},
        {"clGetCommandBufferInfoKHR",
         [&] { return CL_EXTENSION(clGetCommandBufferInfoKHR)(cb, CL_COMMAND_BUFFER_STATE_KHR, 0, nullptr, &uSize); },
         CL_INVALID_COMMAND_BUFFER_KHR},
        {"clFinalizeCommandBufferKHR", [&] { return CL_EXTENSION(clFinalizeCommandBufferKHR)(cb); },
         CL_INVALID_COMMAND_BUFFER_KHR},
        {"clEnqueueCommandBufferKHR",
         [&] { return CL_EXTENSION(clEnqueueCommandBufferKHR)(0, nullptr, cb, 0, nullptr, nullptr); },
         CL_INVALID_COMMAND_BUFFER_KHR},
        {"clCommandBarrierWithWaitListKHR",
         [&] { return CL_EXTENSION(clCommandBarrierWithWaitListKHR)(cb, nullptr, 0, nullptr, nullptr, nullptr); },
         CL_INVALID_COMMAND_BUFFER_KHR},
        {"clCommandCopyBufferKHR",
         [&] {
             // Copies bytes 0 to 3 to 8 to 11 of the same buffer. The ranges do not overlap, so
             // the copy itself would be valid.
             return CL_EXTENSION(clCommandCopyBufferKHR)(cb, nullptr, hBuffer, hBuffer, 0, 8, 4, 0, nullptr, nullptr,
                                                         nullptr);
         },
         CL_INVALID_COMMAND_BUFFER_KHR},
        {"clCommandNDRangeKernelKHR",
         [&] {
             return CL_EXTENSION(clCommandNDRangeKernelKHR)(cb, nullptr, nullptr, hKernel, 1, nullptr, &uItems, nullptr,
                                                            0, nullptr, nullptr, nullptr);
         },
         CL_INVALID_COMMAND_BUFFER_KHR},
        {"clCommandNDRangeKernelKHR of no kernel",
         [&] {
             // The command buffer is real here and still recording, so the check moves on to the
             // kernel.
             return CL_EXTENSION(clCommandNDRangeKernelKHR)(hRecording, nullptr, nullptr, k, 1, nullptr, &uItems,
                                                            nullptr, 0, nullptr, nullptr, nullptr);
         },
         CL_INVALID_KERNEL},
        {"clCommandCopyBufferKHR of no buffer",
         [&] {
             // Likewise for the copy: a good command buffer and a good destination, with only the
             // source wrong.
             return CL_EXTENSION(clCommandCopyBufferKHR)(hRecording, nullptr, m, hBuffer, 0, 8, 4, 0, nullptr, nullptr,
                                                         nullptr);
         },
         CL_INVALID_MEM_OBJECT},
    });
    // The queue needs no finish before this, because each case that names the memory must be
    // refused before it enqueues anything.
    clSVMFree(hContext, pvShared);
}

} // namespace
