/*
 * Launches kernels and native functions and checks both what they compute and how the work reaches
 * the simulated device. ExpectedIds works out on the host what the ids kernel should write, and
 * the tests compare whole buffers with it. Tests on kicks read the records of
 * sim::TakeComputeKicks, which they empty first so that earlier work does not count. Hints and
 * machine settings come before the kernels, queues and launches that they are meant to affect.
 */
#include "tests/support/cl/command_fixture.h"

namespace {

using Launches = CommandTest;
using Sizes = std::array<size_t, 3>;

// The first loop turns the position into one index with dimension 0 running fastest, and takes the
// offset off so that records start at word 0. In a range of 33 by 10, position (3, 2) is item 2 *
// 33 + 3 = 69, and its record begins at word 69 * 19 = 1311.
constexpr char kIdSource[] = R"(
    kernel void ids(global uint* out) {
        size_t item = 0;
        for (int d = 2; d >= 0; --d)
            item = item * get_global_size(d) + get_global_id(d) - get_global_offset(d);
        global uint* record = out + item * 19;
        *record++ = get_work_dim();
        for (int d = 0; d < 3; ++d) {
            *record++ = get_global_id(d);
            *record++ = get_local_id(d);
            *record++ = get_group_id(d);
            *record++ = get_local_size(d);
            *record++ = get_num_groups(d);
            *record++ = get_enqueued_local_size(d);
        }
    })";
// One word for the dimension count and six for each of three dimensions. The kernel source repeats
// the number as a literal, so both must change together.
constexpr size_t kRecordWords = 19;

// Dimensions that are not in use need a global size of 1, because the item count is the product of
// all three.
struct Range {
    cl_uint uDimensions;
    Sizes global, offset, local; // a local size of 0 leaves the choice to the driver
};

// Needs a nonzero local size in each dimension, since it divides by it. The words must come in the
// order in which the kernel writes them.
Words ExpectedIds(const Range& range, const Sizes& local)
{
    Words words;
    for (size_t uItem = 0; uItem < range.global[0] * range.global[1] * range.global[2]; ++uItem) {
        words.push_back(range.uDimensions);
        // Each round splits off one coordinate and divides by the size of the dimension just done:
        // item 69 of 33 by 10 gives 69 % 33 = 3, then 2 % 10 = 2.
        for (size_t d = 0, uRest = uItem; d < 3; uRest /= range.global[d++]) {
            const size_t i = uRest % range.global[d], uGroup = i / local[d];
            // The last group may be short. With 33 items in groups of 8 there are (33 + 7) / 8 = 5
            // groups, and group 4 has a local size of 33 - 32 = 1, while the enqueued local size
            // stays 8.
            for (const size_t uValue :
                 {i + range.offset[d], i % local[d], uGroup, std::min(local[d], range.global[d] - uGroup * local[d]),
                  (range.global[d] + local[d] - 1) / local[d], local[d]})
                words.push_back(cl_uint(uValue));
        }
    }
    return words;
}

TEST_F(Launches, EveryWorkItemSeesTheIdsOfTheStandard)
{
    // Ranges that do not divide evenly into groups, such as 100 by 16, need OpenCL C 2.0. The
    // kernel built without this option below is refused the same sizes.
    const cl_kernel kernel = BuildKernel(kIdSource, "ids", "-cl-std=CL2.0");
    const Range ranges[] = {
        {1, {1, 1, 1}, {}, {1, 1, 1}},
        {1, {2048, 1, 1}, {5}, {1024, 1, 1}},
        {1, {100, 1, 1}, {0xFFFFFF00}, {16, 1, 1}},
        {1, {1000, 1, 1}, {}, {}},
        {2, {33, 10, 1}, {1, 2}, {8, 4, 1}},
        {2, {48, 20, 1}, {}, {}},
        {3, {8, 6, 4}, {7, 8, 9}, {4, 3, 2}},
        {3, {5, 6, 7}, {}, {2, 6, 3}},
        {3, {3, 2, 2}, {0, 0, 3}, {4, 4, 4}},
        {3, {9, 7, 5}, {}, {}},
    };
    for (const Range& range : ranges) {
        SCOPED_TRACE(&range - ranges);
        const size_t uWords = range.global[0] * range.global[1] * range.global[2] * kRecordWords;
        // No expected word is ~0u, so an item that never ran leaves a visible gap.
        const cl_mem out = NewBuffer(Words(uWords, ~0u));
        SetArgs(kernel, out);
        ASSERT_CL(clEnqueueNDRangeKernel(Queue(), kernel, range.uDimensions, range.offset.data(), range.global.data(),
                                         range.local[0] ? range.local.data() : nullptr, 0, nullptr, nullptr));
        const Words words = Read<cl_uint>(out);
        // Words 6, 12 and 18 of the first record hold the enqueued local sizes. The driver may
        // choose what it likes, but the other ids must agree with its choice.
        const Sizes local = range.local[0] ? range.local : Sizes{words[6], words[12], words[18]};
        EXPECT_EQ(words, ExpectedIds(range, local));
    }
}

TEST_F(Launches, BadRangesAreRefusedAndEmptyOnesComplete)
{
    const cl_kernel kernel = BuildKernel(kIncrementSource, "increment");
    // Answers the error of a refused launch or else the final status of its event. A refused
    // launch must not hand out an event.
    const auto launch = [&](cl_uint uDimensions, Sizes global, Sizes local, Sizes offset = {}) {
        cl_event event = nullptr;
        const cl_int err = clEnqueueNDRangeKernel(Queue(), kernel, uDimensions, offset.data(), global.data(),
                                                  local.data(), 0, nullptr, &event);
        EXPECT_EQ(event != nullptr, err == CL_SUCCESS);
        return err ? err : Wait(Own(event));
    };
    // Has to stay ahead of SetArgs: missing arguments are reported before the bad dimension, which
    // the same call shows once they are set.
    EXPECT_EQ(launch(0, {1}, {1}), CL_INVALID_KERNEL_ARGS);
    const cl_mem counter = NewBuffer(Words{0});
    SetArgs(kernel, counter);

    EXPECT_EQ(launch(0, {1}, {1}), CL_INVALID_WORK_DIMENSION);
    EXPECT_EQ(launch(4, {1}, {1}), CL_INVALID_WORK_DIMENSION);
    EXPECT_EQ(launch(1, {size_t{1} << 32}, {1}), CL_INVALID_GLOBAL_WORK_SIZE);
    EXPECT_EQ(launch(1, {1}, {1}, {size_t{1} << 32}), CL_INVALID_GLOBAL_OFFSET);
    EXPECT_EQ(launch(1, {16}, {0}), CL_INVALID_WORK_GROUP_SIZE);
    EXPECT_EQ(launch(1, {100}, {16}), CL_INVALID_WORK_GROUP_SIZE);
    // 2048 items are too many for one dimension. In the next line each dimension is small enough,
    // but 16 * 16 * 8 = 2048 is too many for the group.
    EXPECT_EQ(launch(1, {2048}, {2048}), CL_INVALID_WORK_ITEM_SIZE);
    EXPECT_EQ(launch(3, {16, 16, 8}, {16, 16, 8}), CL_INVALID_WORK_GROUP_SIZE);
    EXPECT_EQ(launch(2, {1, 0}, {1, 1}), CL_COMPLETE);
    EXPECT_CL(clEnqueueNDRangeKernel(Queue(), kernel, 1, nullptr, nullptr, nullptr, 0, nullptr, nullptr));
    // Neither the refused launches nor the empty ones may have run a single item.
    EXPECT_EQ(Read<cl_uint>(counter), Words{0});

    cl_event task = nullptr;
    EXPECT_CL(clEnqueueTask(Queue(), kernel, 0, nullptr, &task));
    EXPECT_EQ(Info<cl_command_type>(clGetEventInfo, Own(task), CL_EVENT_COMMAND_TYPE), cl_uint{CL_COMMAND_TASK});
    EXPECT_EQ(Read<cl_uint>(counter), Words{1});
}

TEST_F(Launches, HintsOverrideWorkSizesByKernelName)
{
    // A zero keeps what the application passed, so {2, 3} becomes {12, 3}. The entry for another
    // kernel name must have no effect, and the star matches this one.
    sim::SetHint("GlobalWGS", "other{9,9,9} ids{12,0,0}");
    sim::SetHint("LocalWGS", "*{ 4,0,0}");
    const cl_kernel kernel = BuildKernel(kIdSource, "ids", "-cl-std=CL2.0");
    const Range range{2, {12, 3, 1}, {}, {4, 1, 1}};
    const Words expected = ExpectedIds(range, range.local);
    // Sized for the overridden range of 36 items, 684 words, and not for the 6 items that the
    // application asks for.
    const cl_mem out = NewBuffer(Words(expected.size()));
    SetArgs(kernel, out);

    const size_t auGlobal[] = {2, 3};
    ASSERT_CL(clEnqueueNDRangeKernel(Queue(), kernel, 2, nullptr, auGlobal, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(Read<cl_uint>(out), expected);
}

TEST_F(Launches, KickFlagsFollowTheKernelsOfTheKick)
{
    sim::TheMachine().uCoreCount = 4;
    sim::SetHint("EnableMCUFlushKernel", 1);
    const cl_kernel plain = BuildKernel(kIncrementSource, "increment");
    const cl_kernel heavy = BuildKernel(R"(
        kernel void sum(global uint* total, local uint* shared) {
            shared[get_local_id(0)] = get_local_id(0);
            barrier(CLK_LOCAL_MEM_FENCE);
            atomic_add(total, shared[get_local_size(0) - 1 - get_local_id(0)]);
        })",
                                        "sum");
    const cl_mem total = NewBuffer(Words{0});
    SetArgs(plain, total);
    SetArgs(heavy, total);
    const size_t uItems = 8;

    // One byte more than the local memory size that the device reports. Setting the argument
    // succeeds, and the launch is what fails.
    EXPECT_CL(clSetKernelArg(heavy, 1, 0x7001, nullptr));
    EXPECT_EQ(clEnqueueNDRangeKernel(Queue(), heavy, 1, nullptr, &uItems, &uItems, 0, nullptr, nullptr),
              CL_OUT_OF_RESOURCES);
    EXPECT_CL(clSetKernelArg(heavy, 1, 0x7000, nullptr));

    sim::TakeComputeKicks();
    EXPECT_CL(clEnqueueNDRangeKernel(Queue(), heavy, 1, nullptr, &uItems, &uItems, 0, nullptr, nullptr));
    Launch(Queue(), plain, 1);
    Launch(Queue(), plain, 1);
    // The eight items add 0 to 7, which is 28, and the two plain launches add 1 each.
    EXPECT_EQ(Read<cl_uint>(total), Words{30});

    const std::vector<sim::ComputeKickRecord> kicks = sim::TakeComputeKicks();
    ASSERT_EQ(kicks.size(), 3u);
    EXPECT_EQ(kicks[0].uFlags, CDMKickFlag::Barriers | CDMKickFlag::SingleCoreAtomics | CDMKickFlag::ExtraConstants);
    // The mark of a single-core kick reaches just the next kick; the one after it has no flags.
    EXPECT_EQ(kicks[1].uFlags, CDMKickFlag::AfterSingleCore);
    EXPECT_TRUE(kicks[2].uFlags.None());
    EXPECT_EQ(kicks[2].uKickNumber, kicks[0].uKickNumber + 2);
    EXPECT_FALSE(kicks[2].bHasCheckFence);
}

TEST_F(Launches, OneFlushIsOneKickUnlessBatchingIsOff)
{
    sim::SetHint("OCL_EnqueuesBeforeFlush", 4);
    sim::SetHint("TmpAttrNoOverlap", 1);
    for (const auto& [uBatching, uKicks] : {std::pair<cl_queue_properties, size_t>{1, 1}, {0, 4}}) {
        const cl_command_queue queue = CreateQueue({kBatchingProperty, uBatching});
        sim::TakeComputeKicks();
        const cl_event first = Marker(queue);
        Marker(queue);
        Marker(queue);
        // Three enqueues stay below the limit of four, and the fourth sets off the flush. Its
        // progress from there is a race, so the later check only rules out CL_QUEUED.
        EXPECT_EQ(StatusOf(first), CL_QUEUED);
        Marker(queue);
        EXPECT_NE(StatusOf(first), CL_QUEUED);
        EXPECT_CL(clFinish(queue));

        const std::vector<sim::ComputeKickRecord> kicks = sim::TakeComputeKicks();
        ASSERT_EQ(kicks.size(), uKicks);
        EXPECT_EQ(kicks[0].uFlags.Raw(), 0x48u);
        EXPECT_EQ(kicks[0].uDistributionCount, 256u);
    }
}

TEST_F(Launches, NativeKernelSeesItsBuffersEvenWhenOneIsListedTwiceAndReleased)
{
    Words host{1, 2};
    cl_int err = CL_SUCCESS;
    // Not handed to Own, because the test gives up its reference itself while commands still use
    // the buffer.
    const cl_mem buffer = clCreateBuffer(Context(), CL_MEM_USE_HOST_PTR, 8, host.data(), &err);
    const cl_kernel kernel = BuildKernel(kIncrementSource, "increment");
    SetArgs(kernel, buffer);
    Launch(Queue(), kernel, 2);

    struct Args {
        cl_uint *puFirst, *puSecond;
    } args{};
    const void* apvLocations[] = {&args.puFirst, &args.puSecond};
    const auto add = [](void* pvArgs) {
        static_cast<Args*>(pvArgs)->puFirst[0] += static_cast<Args*>(pvArgs)->puSecond[1];
    };
    // Keeps the native kernel from running until the buffer has been released.
    const cl_event gate = UserEvent();
    cl_mem buffers[] = {buffer, buffer};
    EXPECT_CL(clEnqueueNativeKernel(Queue(), add, &args, sizeof(args), 2, buffers, apvLocations, 1, &gate, nullptr));
    // The addresses go into the runtime's copy of the arguments, not into the caller's struct.
    EXPECT_EQ(args.puFirst, nullptr);
    Launch(Queue(), kernel, 2);
    Words result(2);
    // A blocking read would never return here, as the gate opens only further down.
    EXPECT_CL(clEnqueueReadBuffer(Queue(), buffer, CL_FALSE, 0, 8, result.data(), 0, nullptr, nullptr));
    EXPECT_CL(clReleaseMemObject(buffer));
    EXPECT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
    EXPECT_CL(clFinish(Queue()));
    // {1, 2} becomes {2, 3} by the first launch, {5, 3} by the native kernel's 2 + 3, and {6, 4}
    // by the second launch.
    EXPECT_EQ(result, (Words{6, 4}));

    buffers[0] = Own(clCreateBuffer(Context(), CL_MEM_HOST_NO_ACCESS, 8, nullptr, &err));
    EXPECT_EQ(clEnqueueNativeKernel(Queue(), add, &args, sizeof(args), 1, buffers, apvLocations, 0, nullptr, nullptr),
              CL_INVALID_MEM_OBJECT);
}

} // namespace
