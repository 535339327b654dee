// Real OpenCL C, from source to results.
#include "tests/opencl/programs/program_fixture.h"

#include <bit>
#include <cmath>
#include <numeric>
#include <set>

using namespace testing;
using Kernels = ProgramTest;

// The launch is enqueued behind a user event, its arguments are then replaced, and only afterwards
// is it let run. The results must therefore show the values that the arguments held when
// clEnqueueNDRangeKernel was called, whatever the kernel object holds by the time the work-items
// start.
TEST_F(Kernels, SeeEveryKindOfArgumentAsItWasAtTheEnqueue)
{
    // Four work-items form one group and each fills its own slot of scratch. After the barrier
    // work-item 1 alone writes results, and reads scratch[3 - 1], which work-item 2 set to 102.
    // Without the barrier that slot might still be unwritten. Adding 1 to r.l shows that the
    // record passed by value is a private copy that the kernel may change.
    const cl_kernel hKernel = Kernel(Built(R"(
        typedef struct { char c; long l; float4 v; } Record;
        kernel void k(global long* out, char c, ushort s, int i, long l, float f, char3 c3, ulong2 l2, Record r,
                      constant int* table, global int* none, global int* svm, local int* scratch, int unused,
                      read_only image2d_t image, sampler_t sampler)
        {
            scratch[get_local_id(0)] = 100 + get_local_id(0);
            barrier(CLK_LOCAL_MEM_FENCE);
            r.l += 1;
            const long seen[] = {c, s, i, l, f, c3.z, l2.y, r.c, r.l, r.v.w, table[1], none == 0, *svm,
                                 scratch[3 - get_local_id(0)], read_imagei(image, sampler, (int2)(9, 0)).x};
            for (int n = 0; n < 15 && get_local_id(0) == 1; ++n)
                out[n] = seen[n];
        })"));
    // The host's layout has to match the kernel's Record byte for byte. The cl_ types carry the
    // alignment of OpenCL C, so l lies at offset 8 and v at 16, and the size is 32.
    struct Record {
        cl_char c;
        cl_long l;
        cl_float4 v;
    };
    // The image is two texels wide and the kernel reads at x = 9. Clamping to the edge turns that
    // into x = 1, so the value seen is -6.
    const cl_int aiTexels[] = {-5, -6};
    const cl_mem hOut = NewBuffer(std::vector<cl_long>(15));
    const cl_mem hImage = Image({CL_R, CL_SIGNED_INT32}, {CL_MEM_OBJECT_IMAGE2D, 2, 1}, aiTexels);
    const cl_sampler hSampler =
        clCreateSampler(Context(), CL_FALSE, CL_ADDRESS_CLAMP_TO_EDGE, CL_FILTER_NEAREST, nullptr);
    auto* piShared = static_cast<cl_int*>(clSVMAlloc(Context(), CL_MEM_READ_WRITE, 64, 0));
    piShared[5] = 55;

    // The third hOut only fills argument 11, which the SVM pointer replaces just below. The empty
    // cl_mem makes the global pointer none null, so that none == 0 gives 1. LocalBytes{16} is room
    // for four ints, one for each work-item of the group.
    SetArgs(hKernel, hOut, cl_char{-3}, cl_ushort{65000}, -7, cl_long{-1} << 40, 2.0f, cl_char3{{1, 2, 3}},
            cl_ulong2{{1, 1ul << 50}}, Record{4, 1l << 33, {{0, 0, 0, 8}}}, NewBuffer(std::vector<cl_int>{10, 11}),
            cl_mem{}, hOut, LocalBytes{16}, 0, hImage, hSampler);
    // The pointer leads into the middle of the allocation, not to its start, so the kernel must
    // see exactly this address to read 55.
    ASSERT_CL(clSetKernelArgSVMPointer(hKernel, 11, piShared + 5));

    // Until this event is completed the launch cannot start, so whatever is done to the kernel in
    // between comes after the enqueue but before the run.
    const cl_event hGate = Own(clCreateUserEvent(Context(), nullptr));
    const size_t uItems = 4;
    ASSERT_CL(clEnqueueNDRangeKernel(Queue(), hKernel, 1, nullptr, &uItems, &uItems, 1, &hGate, nullptr));
    // Arguments 0 to 12 are overwritten, the SVM pointer by an ordinary buffer among them. If the
    // launch used these values, out would be null and hOut would keep its zeros.
    SetArgs(hKernel, cl_mem{}, cl_char{}, cl_ushort{}, 0, cl_long{}, 0.0f, cl_char3{}, cl_ulong2{}, Record{}, hOut,
            hOut, hOut, LocalBytes{4});
    // The test gives up its own reference to the sampler while the launch is still waiting. The
    // launch needs the sampler for its last result, so it has to remain usable until the kernel
    // has run. The sampler is not wrapped in Own, since it is released here by hand.
    clReleaseSampler(hSampler);
    clSetUserEventStatus(hGate, CL_COMPLETE);

    // The values stand in the order of seen[]. The 3 and 1l << 50 are the last components of their
    // vectors, (1l << 33) + 1 is the private copy of r.l after its increment, and 1 is the
    // comparison of the null pointer.
    EXPECT_THAT(Read<cl_long>(hOut), ElementsAre(-3, 65000, -7, cl_long{-1} << 40, 2, 3, 1l << 50, 4, (1l << 33) + 1, 8,
                                                 11, 1, 55, 102, -6));
    // clSVMFree does not wait for queued commands, so the memory may go only now that the results
    // have been read.
    clSVMFree(Context(), piShared);
}

// Each scalar format is run twice, by the host's snprintf and by the kernel's printf, and the two
// texts must agree. The calls are gathered into one kernel body while the expected output grows
// beside it, so both keep the same order.
TEST_F(Kernels, PrintLikeTheHost)
{
    // Unsuffixed literals such as 12345.678 are doubles on the host, and have to be doubles in the
    // kernel too for the digits to agree. The hint is set before the program is built.
    sim::SetHint("OCLEnableSupportFP64", 1);
    std::string body;
    std::string expected;
// The same tokens are compiled by the host and, turned into a string by #, pasted into the
// kernel's source. Stringizing escapes the quotes and backslashes of string literals, so "\n"
// reaches the OpenCL compiler as an escape and not as a real line break. An expected text of 128
// characters or more would be cut by snprintf, so each line must stay shorter.
#define SAME_ON_BOTH(...)                                                                                              \
    do {                                                                                                               \
        char szText[128];                                                                                              \
        std::snprintf(szText, sizeof(szText), __VA_ARGS__);                                                            \
        expected += szText;                                                                                            \
        body += "printf(" #__VA_ARGS__ ");\n";                                                                         \
    } while (false)
    SAME_ON_BOTH("plain, 100%% so\n");
    SAME_ON_BOTH("%d %5i|%-5d|%05d %+d %u\n", -1, 2, 3, 4, 5, 4000000000u);
    SAME_ON_BOTH("%x %#X %#o %c %hhd %hu\n", 255, 255, 8, 'z', -3, 65535);
    // In OpenCL C long has 64 bits. The comparison holds because the host's long is as wide, which
    // the shifts by 40 and 63 need as well.
    SAME_ON_BOTH("%ld %lu %#lx %lo\n", -(1L << 40), ~0UL, 1UL << 63, 1UL << 33);
    SAME_ON_BOTH("%f %.2e %10.3g %a %G\n", 1.5f, 12345.678, 0.0001234, 0.5, 1e-10);
    // A precision cuts a string before the width pads it, so "three" under %-4.2s becomes "th" and
    // two spaces. The line ends in "%d 9%", because %% prints one percent sign and takes no
    // argument.
    SAME_ON_BOTH("%s|%8s|%-4.2s|%%d %d%%\n", "one", "two", "three", 9);
#undef SAME_ON_BOTH
    // The host has no vector conversions, so this text is expected by hand. The length before the
    // conversion gives the size of an element: hl for 4 bytes, hh for 1 and l for 8. The string
    // for %s is picked while the kernel runs, so it cannot be settled when the program is built.
    body += R"(printf("%.1v4hlf %v2hhd %#v3lx %s\n", (float4)(1, 2, 3, 4), (char2)(-1, 2), (ulong3)(1, 2, 1UL << 40),
                      get_global_size(0) == 1 ? "alone" : "not alone");)";
    expected += "1.0,2.0,3.0,4.0 -1,2 0x1,0x2,0x10000000000 alone\n";

    const cl_kernel hKernel = Kernel(Built("kernel void k() {" + body + "}"));
    internal::CaptureStdout();
    EXPECT_CL(Enqueue(hKernel));
    // The kernel's output is due on stdout once the queue has finished, so the capture must not be
    // collected earlier.
    clFinish(Queue());
    EXPECT_EQ(internal::GetCapturedStdout(), expected);
}

// The lengths go far beyond common fixed-size buffers: a precision of 1500, a field of 300 and a
// literal of 200,000 characters. The short "after" between them shows that a record following a
// wide one is still found and printed whole.
TEST_F(Kernels, PrintWideConversionsAndLongTextsWhole)
{
    // The string is 2000 characters long, so the precision of 1500 has something to cut off. The
    // other name ends in an underscore because long is a keyword.
    const std::string zs(2000, 'z'), long_(200000, 'y');
    const cl_kernel hKernel = Kernel(Built(R"(kernel void k() {
        printf("{%.1500s}\n", ")" + zs + R"(");
        printf("(%300d)\n", 5);
        printf("after\n");
        printf("%s\n", ")" + long_ + R"(");
    })"));
    internal::CaptureStdout();
    EXPECT_CL(Enqueue(hKernel));
    clFinish(Queue());
    const std::string printed = internal::GetCapturedStdout();
    const std::string expected = "{" + zs.substr(0, 1500) + "}\n(" + std::string(299, ' ') + "5)\nafter\n";
    // This checks the expected text itself: 1503 characters for the first line, 303 for the second
    // and 6 for the third, line breaks included, make 1812.
    ASSERT_EQ(expected.size(), 1812);
    // The lengths are compared first, so that a cut text shows by how much it falls short. The
    // comparison below goes through EXPECT_TRUE and shows 80 characters, which keeps a failure
    // from dumping 200,000.
    EXPECT_EQ(printed.size(), expected.size() + long_.size() + 1);
    EXPECT_TRUE(printed == expected + long_ + "\n") << printed.substr(0, 80);
}

// Records that fit the buffer all print, however much text they make together; those that pass it are dropped whole.
TEST_F(Kernels, PrintEveryRecordThatFitsFromManyWorkItemsAndLaunches)
{
    const std::string qs(200, 'q');
    // The number is the sum of an argument and the global id, so each line names the work-item and
    // the launch that it came from. The long tail is the same for all.
    const cl_kernel hKernel = Kernel(Built(R"(kernel void k(int n) {
        printf("%d:%s\n", n + (int)get_global_id(0), ")" +
                                           qs + R"(");
    })"));
    const auto Line = [&](size_t uId) { return std::to_string(uId) + ":" + qs; };
    // Work-items may print in any order, so the lines are sorted before they are compared:
    // "b\na\n" gives {"a", "b"}. Text after the last line break would not become a line, so the
    // check that the text ends with one catches a record that was cut short. Empty output fails
    // that check too.
    const auto LinesOf = [](const std::string& text) {
        std::vector<std::string> lines;
        for (size_t uStart = 0, uEnd; (uEnd = text.find('\n', uStart)) != text.npos; uStart = uEnd + 1)
            lines.push_back(text.substr(uStart, uEnd - uStart));
        EXPECT_TRUE(text.ends_with('\n'));
        std::ranges::sort(lines);
        return lines;
    };

    // Two launches of 8,192 work-items print more than 3 MB together, and each of them more than the buffer holds.
    constexpr size_t kItems = 8192;
    internal::CaptureStdout();
    // The first launch prints the numbers 0 to 8191 and the second 100000 to 108191, so no line
    // can come from both. The argument is replaced without waiting for the first launch, which
    // must go on using 0.
    for (const int iFirst : {0, 100000}) {
        SetArgs(hKernel, iFirst);
        EXPECT_CL(Enqueue(hKernel, {kItems}));
    }
    clFinish(Queue());
    std::vector<std::string> expected;
    for (const size_t uFirst : {0, 100000}) {
        for (size_t i = 0; i < kItems; ++i)
            expected.push_back(Line(uFirst + i));
    }
    // Both sides are sorted as strings, not as numbers, so "10:" comes before "2:" in each of
    // them.
    std::ranges::sort(expected);
    EXPECT_TRUE(LinesOf(internal::GetCapturedStdout()) == expected);

    // The records of 100,000 work-items do not fit: as many as fill the buffer print, each whole and once.
    size_t uBufferSize = 0;
    EXPECT_CL(clGetDeviceInfo(Device(), CL_DEVICE_PRINTF_BUFFER_SIZE, sizeof(uBufferSize), &uBufferSize, nullptr));
    constexpr size_t kManyItems = 100000;
    internal::CaptureStdout();
    SetArgs(hKernel, 0);
    EXPECT_CL(Enqueue(hKernel, {kManyItems}));
    clFinish(Queue());
    const std::vector<std::string> printed = LinesOf(internal::GetCapturedStdout());
    // More records than one for every 32 bytes of the buffer must appear, although the text of
    // each is over 200 characters long. With a buffer of 1 MiB, for example, that is more than
    // 32,768 lines. The upper bound makes sure that the buffer really did overflow, as otherwise
    // nothing would have been dropped.
    EXPECT_GT(printed.size(), uBufferSize / 32);
    EXPECT_LT(printed.size(), kManyItems);
    // The lines are sorted, so a record printed twice would stand next to its copy.
    EXPECT_EQ(std::ranges::adjacent_find(printed), printed.end());
    // A damaged or shortened line is not in this set, so membership proves each printed record
    // whole.
    std::set<std::string> due;
    for (size_t i = 0; i < kManyItems; ++i)
        due.insert(Line(i));
    EXPECT_TRUE(std::ranges::all_of(printed, [&](const std::string& line) { return due.contains(line); }));
}

// A work-group is resident at once, so the private memory of its work-items limits its size, which the kernel reports.
TEST_F(Kernels, HaveThePrivateMemoryTheyTakeOrAreRefusedIt)
{
    // uInts is the length of each work-item's private array, so 1 << 20 takes 4 MiB and 1 << 24
    // takes 64 MiB. With bBarrier the arrays are filled before the barrier and read after it, so
    // the arrays of the whole group have to keep their contents side by side.
    const struct {
        uint32_t uInts;
        bool bBarrier;
        bool bFits;
    } kCases[] = {
        {40000, false, true},  {65536, false, true},    {65536, true, true},    {1 << 20, false, true},
        {1 << 20, true, true}, {1 << 24, false, false}, {1 << 24, true, false},
    };
    constexpr int kK = 5;
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.uInts << (c.bBarrier ? " with a barrier" : ""));
        const std::string n = std::to_string(c.uInts);
        // The array is read at indexes that depend on k, which is known only at the launch. With k
        // = 5 and id = 0 the first index is 4885, whose element holds 4885 * 3 + 5 = 14660. The
        // last, 60318, wraps to 20318 in the array of 40,000.
        const cl_kernel hKernel = Kernel(Built(R"(
            kernel void k(global int* o, int k)
            {
                int a[)" + n + R"(];
                const int id = get_global_id(0);
                for (int i = 0; i < )" + n + R"(; ++i)
                    a[i] = i * 3 + k + id;
                )" + (c.bBarrier ? "barrier(CLK_LOCAL_MEM_FENCE);" : "") +
                                               R"(
                int s = 0;
                for (int i = 0; i < 8; ++i)
                    s += a[(k * 977 + i * 7919 + id) % )" +
                                               n + R"(];
                o[id] = s;
            })"));
        cl_ulong uPrivate = 0;
        size_t uGroup = 0;
        EXPECT_CL(clGetKernelWorkGroupInfo(hKernel, Device(), CL_KERNEL_PRIVATE_MEM_SIZE, sizeof(uPrivate), &uPrivate,
                                           nullptr));
        EXPECT_CL(
            clGetKernelWorkGroupInfo(hKernel, Device(), CL_KERNEL_WORK_GROUP_SIZE, sizeof(uGroup), &uGroup, nullptr));
        // The report may exceed the array, since a kernel can need other private memory, but it
        // may not be smaller: 40,000 ints take at least 160,000 bytes.
        EXPECT_GE(uPrivate, uint64_t{c.uInts} * sizeof(int));
        ASSERT_GE(uGroup, 1);
        // The second query asks which local size gives exactly one sub-group. An answer of 0 would
        // mean that there is none, so it has to lie between 1 and the kernel's largest work-group.
        size_t uSubGroups = 0, uForOne = 0;
        const size_t uOne = 1;
        EXPECT_CL(clGetKernelSubGroupInfo(hKernel, Device(), CL_KERNEL_MAX_NUM_SUB_GROUPS, 0, nullptr,
                                          sizeof(uSubGroups), &uSubGroups, nullptr));
        EXPECT_CL(clGetKernelSubGroupInfo(hKernel, Device(), CL_KERNEL_LOCAL_SIZE_FOR_SUB_GROUP_COUNT, sizeof(uOne),
                                          &uOne, sizeof(uForOne), &uForOne, nullptr));
        EXPECT_GE(uSubGroups, 1);
        EXPECT_TRUE(uForOne >= 1 && uForOne <= uGroup) << uForOne;

        // The library chooses work-groups that fit, and refuses larger ones.
        const size_t uItems = uGroup + 1;
        const cl_mem hOut = NewBuffer(std::vector<int>(uItems));
        SetArgs(hKernel, hOut, kK);
        if (uItems <= 1024) {
            EXPECT_EQ(Enqueue(hKernel, {uItems}, {uItems}), CL_OUT_OF_RESOURCES);
        }
        EXPECT_EQ(Enqueue(hKernel, {uItems}), c.bFits ? CL_SUCCESS : CL_OUT_OF_RESOURCES);
        // A refused launch has written nothing, so there are no results to compare.
        if (!c.bFits)
            continue;
        // The host works out the same sum without an array: the element at index n holds n * 3 + k
        // + id, with n taken modulo the array's length as in the kernel.
        std::vector<int> expected(uItems);
        for (size_t id = 0; id < uItems; ++id) {
            for (uint32_t i = 0; i < 8; ++i)
                expected[id] += static_cast<int>((kK * 977 + i * 7919 + id) % c.uInts * 3 + kK + id);
        }
        EXPECT_EQ(Read<int>(hOut), expected);
    }
}

// Every way of launching a kernel refuses one whose work-items take more private memory than the device has, also when
// its program was made from a binary; a callee's frame counts as the kernel's own.
TEST_F(Kernels, WithTooMuchPrivateMemoryAreRefusedByEveryLaunch)
{
    // The large array belongs to f, and noinline keeps it in a frame of its own. The kernel's body
    // needs hardly any private memory, so its size is right only if the callee's frame is added.
    const std::string source = R"(
        __attribute__((noinline)) int f(int k)
        {
            int a[1 << 24];
            for (int i = 0; i < 1 << 24; ++i)
                a[i] = i + k;
            return a[(k * 7919) % (1 << 24)];
        }
        kernel void k(global int* o, int k) { o[get_global_id(0)] = f(k); })";
    const cl_program hBuilt = Built(source);
    const cl_program hLoaded = FromBinary(BinaryOf(hBuilt));
    // A program created from a binary still has to be built before kernels can be made from it.
    ASSERT_CL(Build(hLoaded));
    const cl_mem hOut = NewBuffer(std::vector<int>(1));
    // clCreateCommandBufferKHR takes its queues through a pointer, so the handle needs a variable.
    cl_command_queue hQueue = Queue();
    for (const cl_program hProgram : {hBuilt, hLoaded}) {
        const cl_kernel hKernel = Kernel(hProgram);
        cl_ulong uPrivate = 0;
        EXPECT_CL(clGetKernelWorkGroupInfo(hKernel, Device(), CL_KERNEL_PRIVATE_MEM_SIZE, sizeof(uPrivate), &uPrivate,
                                           nullptr));
        // The 1 << 24 ints of f take 4 << 24 = 67,108,864 bytes, and the program loaded from the
        // binary must report them too.
        EXPECT_GE(uPrivate, uint64_t{4} << 24);
        SetArgs(hKernel, hOut, 5);
        EXPECT_EQ(Enqueue(hKernel), CL_OUT_OF_RESOURCES);
        EXPECT_EQ(clEnqueueTask(hQueue, hKernel, 0, nullptr, nullptr), CL_OUT_OF_RESOURCES);

        // Each program gets a new command buffer. The refusal is expected when the command is
        // recorded, so the buffer is neither finalized nor enqueued.
        const cl_command_buffer_khr hCommands =
            Own(CL_EXTENSION(clCreateCommandBufferKHR)(1, &hQueue, nullptr, nullptr),
                CL_EXTENSION(clReleaseCommandBufferKHR));
        const size_t uOne = 1;
        EXPECT_EQ(CL_EXTENSION(clCommandNDRangeKernelKHR)(hCommands, nullptr, nullptr, hKernel, 1, nullptr, &uOne,
                                                          nullptr, 0, nullptr, nullptr, nullptr),
                  CL_OUT_OF_RESOURCES);
    }
    // The refused launches must leave the queue usable, with nothing in it that fails or hangs.
    EXPECT_CL(clFinish(hQueue));
}

// The first work-item waits for the last, which has to run on a stack of its own with room for its private memory.
TEST_F(Kernels, WithMuchPrivateMemoryLetLaterWorkItemsRunWhileOneSpins)
{
    // Work-item 0 polls the flag that the last work-item sets, so it succeeds only if the others
    // get to run while it is still in its loop. There is no barrier at which it would give way.
    // The limit of 1 << 20 spins turns a missing turn into the result -1 instead of a kernel that
    // never ends. Each work-item holds 4 MiB in a.
    const cl_kernel hKernel = Kernel(Built(R"(
        kernel void k(global int* o, global atomic_int* flag)
        {
            int a[1 << 20];
            const int id = get_global_id(0);
            for (int i = 0; i < 1 << 20; ++i)
                a[i] = i + id;
            if (id == 0) {
                int spins = 0;
                while (spins < 1 << 20 && !atomic_load(flag))
                    ++spins;
                o[id] = spins < 1 << 20 ? a[12345] : -1;
            } else {
                if (id == get_global_size(0) - 1)
                    atomic_store(flag, 1);
                o[id] = a[(id * 7919) % (1 << 20)];
            }
        })",
                                           "-cl-std=CL2.0"));
    constexpr size_t kItems = 8;
    const cl_mem hOut = NewBuffer(std::vector<int>(kItems));
    const cl_mem hFlag = NewBuffer(std::vector<int>(1));
    SetArgs(hKernel, hOut, hFlag);
    // The local size equals the global size, which puts all eight work-items into one group.
    ASSERT_CL(Enqueue(hKernel, {kItems}, {kItems}));
    // Element n of a holds n + id. Work-item 0 reads 12345 when it has seen the flag, and
    // work-item 1 reads 7919 + 1 = 7920.
    std::vector<int> expected = {12345};
    for (int id = 1; id < int{kItems}; ++id)
        expected.push_back(id * 7919 % (1 << 20) + id);
    EXPECT_EQ(Read<int>(hOut), expected);
}

// One kernel reads one point, and each case brings its own sampler and coordinate. With texels of
// x + 10 y the result tells which texels were taken and with what weights.
TEST_F(Kernels, SampleImagesByTheStandardsRules)
{
    const cl_kernel hKernel = Kernel(Built(R"(
        kernel void k(global float4* out, read_only image2d_t image, sampler_t sampler, float2 at)
        {
            *out = read_imagef(image, sampler, at);
        })"));
    // Texel (x, y) holds x + 10 y.
    const float afTexels[] = {0, 1, 2, 3, 10, 11, 12, 13};
    const cl_mem hImage = Image({CL_R, CL_FLOAT}, {CL_MEM_OBJECT_IMAGE2D, 4, 2}, afTexels);
    const cl_mem hOut = NewBuffer(std::vector<float>(4));

    // Linear filtering first moves the point by half a texel: (1.75, 1) becomes (1.25, 0.5), and
    // 1.25 + 10 * 0.5 = 6.25. With CL_ADDRESS_CLAMP at x = 4, half of texel 13 and half of the
    // border's 0 give 6.5. Repeating takes 1.3 to 0.3 and -0.25 to 0.75, which is texel (1, 1), or
    // 11, while mirroring takes them to 0.7 and 0.25, which is texel (2, 0). Repeating at x = 0
    // blends texels 3 and 0 into 1.5.
    const struct {
        cl_bool bNormalised;
        cl_addressing_mode uAddressing;
        cl_filter_mode uFilter;
        cl_float2 at;
        float fRed;
    } kCases[] = {
        {CL_FALSE, CL_ADDRESS_NONE, CL_FILTER_NEAREST, {{2.9f, 1.1f}}, 12},
        {CL_FALSE, CL_ADDRESS_CLAMP_TO_EDGE, CL_FILTER_NEAREST, {{7, -3}}, 3},
        {CL_FALSE, CL_ADDRESS_CLAMP, CL_FILTER_NEAREST, {{4, 1}}, 0},
        {CL_FALSE, CL_ADDRESS_CLAMP_TO_EDGE, CL_FILTER_LINEAR, {{1.75f, 1}}, 6.25f},
        {CL_FALSE, CL_ADDRESS_CLAMP, CL_FILTER_LINEAR, {{4, 1.5f}}, 6.5f},
        {CL_TRUE, CL_ADDRESS_REPEAT, CL_FILTER_NEAREST, {{1.3f, -0.25f}}, 11},
        {CL_TRUE, CL_ADDRESS_REPEAT, CL_FILTER_LINEAR, {{0, 0.25f}}, 1.5f},
        {CL_TRUE, CL_ADDRESS_MIRRORED_REPEAT, CL_FILTER_NEAREST, {{1.3f, -0.25f}}, 2},
    };
    for (const auto& c : kCases) {
        SetArgs(hKernel, hOut, hImage,
                Own(clCreateSampler(Context(), c.bNormalised, c.uAddressing, c.uFilter, nullptr)), c.at);
        ASSERT_CL(Enqueue(hKernel));
        // An image of order CL_R has no green, blue or alpha of its own, so those read as 0, 0 and
        // 1. The border colour of such an image has the same alpha, so the case that falls outside
        // fits the pattern too.
        EXPECT_THAT(Read<float>(hOut), ElementsAre(c.fRed, 0, 0, 1)) << "case " << &c - kCases;
    }
}

// A repeating coordinate is folded into the image before it is scaled to texels. At the centre of the texel that the
// fold reaches, linear filtering takes that texel alone: any weight on its neighbours, which are huge, shows.
TEST_F(Kernels, FilterRepeatingCoordinatesAtTheTexelThatTheFoldReaches)
{
    constexpr cl_addressing_mode kRepeat = CL_ADDRESS_REPEAT, kMirrored = CL_ADDRESS_MIRRORED_REPEAT;
    // Repeating keeps the fraction, so -0.225 becomes 0.775. Mirroring measures the distance to
    // the nearest even number, so 2.825 becomes 0.825.
    const auto folded = [](float fCoord, cl_addressing_mode uMode) {
        return uMode == kRepeat ? fCoord - std::floor(fCoord) : std::fabs(fCoord - 2 * std::rint(0.5f * fCoord));
    };
    // Each coordinate is the centre of a texel moved out of the range 0 to 1, such as 15.5 / 20 -
    // 1 = -0.225, which folds back to texel 15. For arrays the component after the axes is the
    // layer, which is neither normalised nor folded.
    const struct {
        const char* pszType;
        cl_mem_object_type uType;
        size_t auSize[3]; // the last is the depth or the number of layers
        cl_addressing_mode uMode;
        cl_float4 at;
    } kCases[] = {
        {"image1d_t", CL_MEM_OBJECT_IMAGE1D, {20, 1, 1}, kRepeat, {{15.5f / 20 - 1}}},
        {"image2d_t", CL_MEM_OBJECT_IMAGE2D, {20, 21, 1}, kRepeat, {{3.5f / 20, 15.5f / 21 - 1}}},
        {"image2d_t", CL_MEM_OBJECT_IMAGE2D, {20, 21, 1}, kMirrored, {{3 - 3.5f / 20, -15.5f / 21}}},
        {"image3d_t", CL_MEM_OBJECT_IMAGE3D, {7, 5, 9}, kRepeat, {{6.5f / 7 - 1, 4.5f / 5 - 1, 7.5f / 9 - 1}}},
        {"image1d_array_t", CL_MEM_OBJECT_IMAGE1D_ARRAY, {21, 1, 3}, kRepeat, {{17.5f / 21 - 1, 2}}},
        {"image2d_array_t", CL_MEM_OBJECT_IMAGE2D_ARRAY, {9, 20, 2}, kRepeat, {{8.5f / 9 - 1, 14.5f / 20 - 1, 1}}},
    };
    for (const auto& c : kCases) {
        const auto [uWidth, uHeight, uDepth] = c.auSize;
        const bool bArray = c.uType == CL_MEM_OBJECT_IMAGE1D_ARRAY || c.uType == CL_MEM_OBJECT_IMAGE2D_ARRAY;
        // The axes are those that are filtered, so the layer of an array is not counted.
        const size_t uAxes = c.uType == CL_MEM_OBJECT_IMAGE3D                                             ? 3
                             : c.uType == CL_MEM_OBJECT_IMAGE1D || c.uType == CL_MEM_OBJECT_IMAGE1D_ARRAY ? 1
                                                                                                          : 2;
        // An array's third size goes into image_array_size and a 3D image's into image_depth. The
        // two fields are never both set.
        const cl_image_desc sDesc{c.uType, uWidth, uHeight, bArray ? 0 : uDepth, bArray ? uDepth : 0};
        // The macro AT picks the components that the image type takes: one for 1D, two for 2D and
        // 1D arrays, and four for 3D and 2D arrays, whose coordinates are passed as a float4. The
        // index is the number of axes, plus one for a layer, minus one.
        const std::string options =
            std::string("-DTYPE=") + c.pszType + " -DAT=" + std::array{"x", "xy", "xyzw"}[uAxes + bArray - 1];

        // The texel that the standard's fold reaches on each axis must be the centre of a texel.
        size_t auTexel[3] = {};
        for (size_t uAxis = 0; uAxis < uAxes; ++uAxis) {
            // The fold is done in single precision and must land on a whole number exactly. Were
            // it off by a rounding error, a little of the neighbours would rightly be blended in,
            // and the expectation of exactly 1 would no longer hold. A new case has to pass this
            // check.
            const float fAt = folded(c.at.s[uAxis], c.uMode) * static_cast<float>(c.auSize[uAxis]) - 0.5f;
            ASSERT_EQ(fAt, std::floor(fAt)) << std::hexfloat << fAt << " on axis " << uAxis << " of " << options;
            auTexel[uAxis] = static_cast<size_t>(fAt);
        }
        // The layer always goes into the third slot, also for 1D arrays, where the second stays 0.
        // The 1D array's texel 17 in layer 2 is then 17 + 21 * 2 = 59.
        if (bArray)
            auTexel[2] = static_cast<size_t>(c.at.s[uAxes]);
        const size_t uTarget = auTexel[0] + uWidth * (auTexel[1] + uHeight * auTexel[2]);
        const size_t uValues = 4 * uWidth * uHeight * uDepth;
        // The target texel holds 1 in all four channels and the rest hold 60000, so a stray weight
        // of 0.0001 would already add about 6. The value also fits into a half, whose largest is
        // 65504, so both channel types can hold the same picture.
        std::vector<float> floats(uValues, 60000);
        std::fill_n(floats.begin() + 4 * uTarget, 4, 1.0f);
        std::vector<cl_half> halves(uValues, 0x7B53); // 60000
        std::fill_n(halves.begin() + 4 * uTarget, 4, cl_half{0x3C00});

        const cl_kernel hKernel = Kernel(Built(R"(
            kernel void k(global float4* out, read_only TYPE image, sampler_t sampler, float4 at)
            {
                *out = read_imagef(image, sampler, at.AT);
            })",
                                               options.c_str()));
        const cl_sampler hSampler = Own(clCreateSampler(Context(), CL_TRUE, c.uMode, CL_FILTER_LINEAR, nullptr));
        const cl_mem hOut = NewBuffer(std::vector<float>(4));
        for (const auto& [uChannels, pvTexels] :
             {std::pair<cl_channel_type, const void*>{CL_FLOAT, floats.data()}, {CL_HALF_FLOAT, halves.data()}}) {
            SetArgs(hKernel, hOut, Image({CL_RGBA, uChannels}, sDesc, pvTexels), hSampler, c.at);
            ASSERT_CL(Enqueue(hKernel));
            EXPECT_THAT(Read<float>(hOut), Each(1.0f)) << options << (uChannels == CL_FLOAT ? " float" : " half");
        }
    }
}

// Each type of image is copied by a kernel that adds the texel's position and the width to its
// value. A texel that is read or written in the wrong place therefore ends up with a wrong sum.
TEST_F(Kernels, ReadAndWriteEveryTypeOfImage)
{
    // region is both the global size of the launch and the extent of the transfer. For a 1D array
    // its second number counts layers, so it is {7, 3, 1}, although the descriptor keeps the 3 in
    // its array size.
    const struct {
        const char* pszOptions;
        cl_image_desc sDesc;
        Sizes region;
    } kCases[] = {
        {"-DTYPE=image1d_t -DAT=x", {CL_MEM_OBJECT_IMAGE1D, 7}, {7, 1, 1}},
        {"-DTYPE=image1d_array_t -DAT=xy", {CL_MEM_OBJECT_IMAGE1D_ARRAY, 7, 0, 0, 3}, {7, 3, 1}},
        {"-DTYPE=image2d_array_t -DAT=xyzw", {CL_MEM_OBJECT_IMAGE2D_ARRAY, 7, 5, 0, 3}, {7, 5, 3}},
        {"-DTYPE=image3d_t -DAT=xyzw", {CL_MEM_OBJECT_IMAGE3D, 9, 5, 6}, {9, 5, 6}},
    };
    for (const auto& [pszOptions, sDesc, region] : kCases) {
        SCOPED_TRACE(pszOptions);
        const cl_kernel hKernel = Kernel(Built(R"(
            #pragma OPENCL EXTENSION cl_khr_3d_image_writes : enable
            kernel void k(read_only TYPE from, write_only TYPE to)
            {
                const int4 at = (int4)(get_global_id(0), get_global_id(1), get_global_id(2), 0);
                write_imageui(to, at.AT, read_imageui(from, at.AT) + at.x + 10 * at.y + 100 * at.z + get_image_width(to));
            })",
                                               pszOptions));
        std::vector<cl_ushort> texels(region[0] * region[1] * region[2]);
        std::iota(texels.begin(), texels.end(), 1000);
        std::vector<cl_ushort> expected = texels;
        // Index i is taken apart into x, y and z. In the image with 7 texels a row and 3 layers, i
        // = 9 is x = 2 of layer 1, so 1009 becomes 1009 + 2 + 10 + 7 = 1028.
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] +=
                i % region[0] + 10 * (i / region[0] % region[1]) + 100 * (i / region[0] / region[1]) + region[0];

        const cl_mem hTo = Image({CL_R, CL_UNSIGNED_INT16}, sDesc, nullptr);
        SetArgs(hKernel, Image({CL_R, CL_UNSIGNED_INT16}, sDesc, texels.data()), hTo);
        ASSERT_CL(Enqueue(hKernel, region));
        // Sizes(3) is an origin of three zeros, and the pitches of 0 mean that the rows are packed
        // without gaps. The texels read back replace the input, whose values live on in expected.
        ASSERT_CL(clEnqueueReadImage(Queue(), hTo, CL_TRUE, Sizes(3).data(), region.data(), 0, 0, texels.data(), 0,
                                     nullptr, nullptr));
        EXPECT_EQ(texels, expected);
    }
}

// A 1D image buffer is as wide as its buffer allows, up to the device's limit, far beyond the sides of other images.
TEST_F(Kernels, ReachTheLastTexelOfAWide1DImageBuffer)
{
    const cl_kernel hKernel = Kernel(Built(R"(
        kernel void k(global uint* out, read_only image1d_buffer_t from, write_only image1d_buffer_t to)
        {
            const int last = get_image_width(from) - 1;
            out[0] = get_image_width(from);
            out[1] = get_image_width(to);
            out[2] = read_imageui(from, last).x;
            out[3] = read_imageui(from, last / 2).x;
            write_imageui(to, last, (uint4)(out[2] + 1));
        })"));
    size_t uLimit = 0;
    ASSERT_CL(clGetDeviceInfo(Device(), CL_DEVICE_IMAGE_MAX_BUFFER_SIZE, sizeof(uLimit), &uLimit, nullptr));
    // The query needs a descriptor with a width but asks for the largest one possible, so the
    // width of 1 has no bearing on the answer.
    const cl_image_desc sAnyWidth{CL_MEM_OBJECT_IMAGE1D_BUFFER, 1};
    cl_uint uMaxWidth = 0;
    ASSERT_CL(CL_EXTENSION(clGetImageRequirementsInfoEXT)(Context(), nullptr, CL_MEM_READ_WRITE, nullptr, &sAnyWidth,
                                                          CL_IMAGE_REQUIREMENTS_MAX_WIDTH_EXT, sizeof(uMaxWidth),
                                                          &uMaxWidth, nullptr));
    EXPECT_EQ(uMaxWidth, uLimit);
    // The last texel of the second width has index 65536, the first that does not fit into 16
    // bits. The third width is the device's own limit.
    for (const size_t uWidth : {size_t{65536}, size_t{65537}, uLimit}) {
        SCOPED_TRACE(uWidth);
        std::vector<cl_uint> texels(uWidth);
        std::iota(texels.begin(), texels.end(), 5);
        // The image is laid over the buffer and has no storage of its own, so what the kernel
        // writes through the image can be read from the buffer.
        const auto ImageOf = [&](cl_mem hBuffer) {
            cl_image_desc sDesc{CL_MEM_OBJECT_IMAGE1D_BUFFER, uWidth};
            sDesc.buffer = hBuffer;
            return NewImage({CL_R, CL_UNSIGNED_INT32}, sDesc);
        };
        const cl_mem hTo = NewBuffer(std::vector<cl_uint>(uWidth));
        const cl_mem hOut = NewBuffer(std::vector<cl_uint>(4));
        const cl_mem hToImage = ImageOf(hTo);
        SetArgs(hKernel, hOut, ImageOf(NewBuffer(texels)), hToImage);
        ASSERT_CL(Enqueue(hKernel));
        const auto uWidth32 = static_cast<cl_uint>(uWidth);
        // The texels count up from 5, so the last holds the width + 4. For a width of 65537 the
        // results are 65537, 65537, 65541 and 65536 / 2 + 5 = 32773. The kernel then writes one
        // more than the last texel, the width + 5, into the other image.
        EXPECT_THAT(Read<cl_uint>(hOut), ElementsAre(uWidth32, uWidth32, uWidth32 + 4, (uWidth32 - 1) / 2 + 5));
        EXPECT_EQ(Read<cl_uint>(hTo).back(), uWidth32 + 5);
        // A transfer reaches the last texel as well.
        const size_t auLast[3] = {uWidth - 1}, auOne[3] = {1, 1, 1};
        cl_uint uLast = 0;
        ASSERT_CL(clEnqueueReadImage(Queue(), hToImage, CL_TRUE, auLast, auOne, 0, 0, &uLast, 0, nullptr, nullptr));
        EXPECT_EQ(uLast, uWidth32 + 5);
    }
}

// In a 1D array the row pitch is the distance from one layer to the next. The image is only four
// texels wide, so layer 1 is found only if the pitch given by the host is respected and not worked
// out from the width.
TEST_F(Kernels, FindTheLayersOfAnArrayMadeWithAWideRowPitch)
{
    const cl_kernel hKernel = Kernel(Built(R"(
        kernel void k(global int* out, read_only image1d_array_t image)
        {
            *out = read_imagei(image, (int2)(2, 1)).x;
        })"));
    constexpr size_t kPitchInTexels = 1025;
    // Each element holds its own index, so the value read says where it came from. Texel 2 of
    // layer 1 is element 1025 + 2 = 1027.
    std::vector<cl_int> texels(2 * kPitchInTexels);
    std::iota(texels.begin(), texels.end(), 0);
    const cl_image_desc sDesc{CL_MEM_OBJECT_IMAGE1D_ARRAY, 4, 0, 0, 2, kPitchInTexels * sizeof(cl_int)};

    const cl_mem hOut = NewBuffer(std::vector<cl_int>(1));
    SetArgs(hKernel, hOut, Image({CL_R, CL_SIGNED_INT32}, sDesc, texels.data()));
    ASSERT_CL(Enqueue(hKernel));
    EXPECT_THAT(Read<cl_int>(hOut), ElementsAre(texels[kPitchInTexels + 2]));
}

// The same first bytes, 10, 20, 30 and 40, are read under several channel orders. The results show
// which byte goes to which component and what fills the components that an order lacks.
TEST_F(Kernels, ReadEachChannelOrder)
{
    // The channels arrive as fractions of 255. They are scaled back and rounded, because a product
    // such as 9.9999 would otherwise be cut to 9.
    const cl_kernel hKernel = Kernel(Built(R"(
        kernel void k(global int4* out, read_only image2d_t image)
        {
            *out = convert_int4_rte(255 * read_imagef(image, (int2)(0)));
        })"));
    // CL_BGRA swaps the first and third bytes. Orders without alpha read it as 1, hence 255, and
    // CL_LUMINANCE repeats its one value in red, green and blue. CL_sRGBA makes the colours
    // linear, so 30 becomes about 3.3 and rounds to 3, while alpha stays 40.
    const std::pair<cl_channel_order, std::vector<cl_int>> kCases[] = {
        {CL_RGBA, {10, 20, 30, 40}}, {CL_BGRA, {30, 20, 10, 40}},       {CL_R, {10, 0, 0, 255}},
        {CL_RG, {10, 20, 0, 255}},   {CL_LUMINANCE, {10, 10, 10, 255}}, {CL_sRGBA, {1, 2, 3, 40}},
    };
    const uint8_t auTexels[16] = {10, 20, 30, 40};
    const cl_mem hOut = NewBuffer(std::vector<cl_int>(4));
    for (const auto& [uOrder, expected] : kCases) {
        SetArgs(hKernel, hOut,
                Image({uOrder, CL_UNORM_INT8}, {CL_MEM_OBJECT_IMAGE2D, 2, 2}, auTexels, CL_MEM_READ_ONLY));
        ASSERT_CL(Enqueue(hKernel));
        EXPECT_EQ(Read<cl_int>(hOut), expected) << std::hex << uOrder;
    }
}

// Z is a zero that the compiler cannot see.
TEST_F(Kernels, BuiltInFunctionsGiveTheStandardsValues)
{
    // The expressions run in this order in one work-item and share word and counter, so vload_half
    // must follow the vstore_half that leaves 1.5 in word. In the mul_hi case -2^63 * 4 is -2^65,
    // whose upper 64 bits are -2. An 8-bit rotation by 9 is one by 1, which turns 0x81 into 3. The
    // scalar select rule does not hold for vectors: there the top bit decides, so a condition of 1
    // picks the first operand. Results are stored as long, so ULONG_MAX reads as -1.
    const std::pair<const char*, cl_long> kCases[] = {
        {"add_sat((char)(100 + Z), (char)100)", 127},
        {"sub_sat((ulong)Z, 1UL)", 0},
        {"mul_hi(LONG_MIN + Z, 4L)", -2},
        {"mad_sat(ULONG_MAX - Z, 2UL, 1UL)", -1},
        {"rotate((uchar)(0x81 + Z), (uchar)9)", 3},
        {"clz((short)(1 + Z))", 15},
        {"abs_diff(INT_MIN + Z, INT_MAX)", 0xFFFFFFFF},
        {"convert_uchar_sat(300.7f + Z)", 255},
        {"convert_int_rte(2.5f + Z)", 2},
        {"convert_int2_rtn((float2)(-0.5f + Z)).y", -1},
        {"convert_long_sat(NAN + Z)", 0},
        {"convert_float_rtz(16777219 + Z)", 16777218},
        {"convert_float_rtp(16777217 + Z)", 16777218},
        {"select((int2)(1), (int2)(2), (int2)(1 + Z, -1)).x", 1},
        {"isnan((float2)(NAN + Z)).x", -1},
        {"shuffle2((int2)(1, 2), (int2)(3, 4), (uint2)(3 + Z)).x", 4},
        {"any((char4)(0, 0, -1 + Z, 0))", 1},
        {"1000 * sin(0.5f + Z)", 479},
        {"length((float3)(2, 3, 6 + Z))", 7},
        {"(vstore_half(1.5f + Z, 0, (half*)&word), word)", 0x3E00},
        {"4 * vload_half(0, (half*)&word)", 6},
        {"(atomic_max(&counter, 7 + Z), atomic_add(&counter, 2), atomic_xchg(&counter, 0))", 9},
        {"(5 / Z + INT_MIN / (Z - 1)) & Z", 0}, // undefined, but must not trap
    };
    // Each expression becomes one statement that stores its result and moves out on. Slot i of the
    // buffer therefore belongs to case i.
    std::string source = "kernel void k(global long* out, int Z) { local int counter; counter = 0; int word = 0;";
    for (const auto& [pszExpression, iValue] : kCases)
        source += "*out++ = " + std::string(pszExpression) + ";\n";

    const cl_kernel hKernel = Kernel(Built(source + "}"));
    // No case expects 77, so a slot that the kernel never wrote cannot pass for a result.
    const cl_mem hOut = NewBuffer(std::vector<cl_long>(std::size(kCases), 77));
    SetArgs(hKernel, hOut, 0);
    ASSERT_CL(Enqueue(hKernel));
    const std::vector<cl_long> results = Read<cl_long>(hOut);
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i], kCases[i].second) << kCases[i].first;
}

// Z is a zero that the compiler cannot see. Floating-point results are compared bit for bit.
TEST_F(Kernels, FunctionsOfOpenCLC3GiveTheStandardsValues)
{
    // A case that is just word reads what the call before it stored, so such pairs must stay
    // together. remquo(7, 2) rounds 3.5 to the even 4, which leaves 7 - 8 = -1 and puts 4 into
    // word. For -1000.5 / 0.5 the quotient is -2001, of which the sign and the low seven bits are
    // expected: -81. powr gives NaN where pow gives 1, as for a NaN to the power 0. In the packed
    // su case the bytes 2, -1, -1, -1 meet 3, 1, 1, 1, which makes 3.
    const std::pair<const char*, cl_long> kCases[] = {
        {"isnan(powr(0.0f + Z, 0.0f))", 1},
        {"isnan(powr(INFINITY + Z, 0.0f))", 1},
        {"isnan(powr(1.0f + Z, INFINITY))", 1},
        {"as_uint(powr(-0.0f - Z, -1.0f))", std::bit_cast<cl_uint>(INFINITY)},
        {"as_uint(powr(4.0f + Z, 0.5f))", std::bit_cast<cl_uint>(2.0f)},
        {"isnan(powr(1.0f + Z, NAN))", 1},
        {"isnan(powr(NAN + Z, 0.0f))", 1},
        {"isnan(powr((half)(1 + Z), (half)NAN))", 1},
        {"isnan(powr(as_half((ushort)(0x7C01 + Z)), (half)0))", 1},
        {"as_uint(pow(as_float(0x7F800001u + Z), 0.0f + Z))", std::bit_cast<cl_uint>(1.0f)},
        {"as_uint(pow(1.0f + Z, as_float(0x7F800001u + Z)))", std::bit_cast<cl_uint>(1.0f)},
        {"as_ushort(copysign(as_half((ushort)(0x5856 + Z)), as_half((ushort)0xFFA9)))", 0xD856},
        {"as_ushort(copysign(as_half((ushort)(0xBC00 + Z)), as_half((ushort)0xFE00)))", 0xBC00},
        {"as_ushort(fabs(as_half((ushort)(0xFC01 + Z))))", 0x7C01},
        {"as_uint(sinpi(-1.0f + Z))", std::bit_cast<cl_uint>(-0.0f)},
        {"as_uint(sinpi(-0.0f - Z))", std::bit_cast<cl_uint>(-0.0f)},
        {"as_uint(sinpi(-1.5f + Z))", std::bit_cast<cl_uint>(1.0f)},
        {"as_uint(tanpi(-1.0f + Z))", std::bit_cast<cl_uint>(0.0f)},
        {"as_uint(tanpi(-3.0f + Z))", std::bit_cast<cl_uint>(0.0f)},
        {"as_uint(tanpi(1.0f + Z))", std::bit_cast<cl_uint>(-0.0f)},
        {"as_uint(tanpi(-2.0f + Z))", std::bit_cast<cl_uint>(-0.0f)},
        {"as_uint(tanpi(1.5f + Z))", std::bit_cast<cl_uint>(-INFINITY)},
        {"as_ushort(pow(as_half((ushort)(0x7C01 + Z)), (half)0))", 0x3C00},
        {"as_ushort(hypot((half)INFINITY, as_half((ushort)(0x7C01 + Z))))", 0x7C00},
        {"as_ushort(nextafter((half)(1 + Z), (half)2))", 0x3C01},
        {"as_ushort(nextafter((half)(-1 + Z), (half)0))", 0xBBFF},
        {"as_ushort(nextafter((half)(Z), (half)-1))", 0x8001},
        {"(int)remquo(7.0f + Z, 2.0f, &word)", -1},
        {"word", 4},
        {"(int)remquo(-1000.5f + Z, 0.5f, &word)", 0},
        {"word", -(2001 & 127)},
        {"(int)remquo((half)(-7 + Z), (half)2, &word)", 1},
        {"word", -4},
        {"(long)(10000 * lgamma_r(-0.5f + Z, &word))", static_cast<cl_long>(10000 * std::lgamma(-0.5))},
        {"word", -1},
        {"(lgamma_r((float2)(2.5f + Z), (int2*)pair), pair[1])", 1},
        {"dot((uchar4)(255 + Z), (uchar4)(255))", 4 * 255 * 255},
        {"dot((char4)(-128 + Z), (uchar4)(255))", 4 * -128 * 255},
        {"dot((uchar4)(1, 2, 3, 4 + Z), (char4)(-1, 1, -1, 1))", 2},
        {"dot_acc_sat((char4)(127 + Z), (char4)(127), INT_MAX - 1)", INT_MAX},
        {"dot_acc_sat((uchar4)(1 + Z), (uchar4)(2), 3u)", 11},
        {"dot_4x8packed_su_int(0xFFFFFF02u + Z, 0x01010103u)", 6 - 3},
        {"dot_4x8packed_uu_uint(0xFFu + Z, 0xFFu)", 255 * 255},
        {"dot_acc_sat_4x8packed_ss_int(0x80808080u + Z, 0x80808080u, INT_MAX)", INT_MAX},
        {"(atomic_init(&counter, 7 + Z), atomic_fetch_add(&counter, 1), atomic_load(&counter))", 8},
        {"(atomic_init(&shared, 3 + Z), atomic_fetch_sub(&shared, 1), atomic_load(&shared))", 2},
    };
    // counter lives at program scope and shared in local memory, so the atomic functions are tried
    // in both address spaces. Each is set by atomic_init within its own case. pair receives the
    // two signs of the vector lgamma_r.
    std::string source = R"(
        #pragma OPENCL EXTENSION cl_khr_fp16 : enable
        global atomic_int counter;
        kernel void k(global long* out, int Z)
        {
            local atomic_int shared;
            int word = 0;
            int pair[2] = {0, 0};
    )";
    for (const auto& [pszExpression, iValue] : kCases)
        source += "*out++ = " + std::string(pszExpression) + ";\n";

    const cl_kernel hKernel = Kernel(Built(source + "}", "-cl-std=CL3.0"));
    const cl_mem hOut = NewBuffer(std::vector<cl_long>(std::size(kCases), 77));
    SetArgs(hKernel, hOut, 0);
    ASSERT_CL(Enqueue(hKernel));
    const std::vector<cl_long> results = Read<cl_long>(hOut);
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i], kCases[i].second) << std::hex << kCases[i].first;
}

// The device reports no subnormal numbers for single precision, so its arithmetic reads them as zeros of their sign and
// writes such zeros in their place. Double and half precision keep theirs, and moves and conversions change nothing.
TEST_F(Kernels, FlushSubnormalsInSinglePrecisionArithmeticAlone)
{
    // The test also takes doubles from a buffer and asks for the double precision configuration,
    // so support for them is switched on before the device is queried.
    sim::SetHint("OCLEnableSupportFP64", 1);
    cl_device_fp_config uSingle = 0, uDouble = 0;
    ASSERT_CL(clGetDeviceInfo(Device(), CL_DEVICE_SINGLE_FP_CONFIG, sizeof(uSingle), &uSingle, nullptr));
    ASSERT_CL(clGetDeviceInfo(Device(), CL_DEVICE_DOUBLE_FP_CONFIG, sizeof(uDouble), &uDouble, nullptr));
    // The expectations below rest on these two properties: zeros for single precision, and
    // subnormal results for double.
    ASSERT_EQ(uSingle & CL_FP_DENORM, 0u);
    ASSERT_NE(uDouble & CL_FP_DENORM, 0u);

    // The smallest normal float is 2^-126. The first two values are normal but their product is
    // not, the third is that smallest normal and the fourth is subnormal itself. As doubles all
    // three numbers are normal, and 2^-140 becomes subnormal only when it is converted to float.
    const float afValues[] = {-0x1.b54c78p-119f, -0x1.c4c23cp-19f, 0x1p-126f, 0x1p-130f};
    const double adValues[] = {0x1p-1000, 0x1p-40, 0x1p-140};
    // f[3] * 2^30 would be the normal number 2^-100, so a zero there shows that the operand was
    // flushed and not the result. as_uint(f[3]) merely moves the bits, and convert_float keeps
    // 2^-140. In the last case each factor is 2^-12 and their product 2^-24, the smallest
    // subnormal half, with the bits 0x0001.
    const std::pair<const char*, cl_ulong> kCases[] = {
        {"as_uint(f[0] * f[1])", 0},
        {"as_uint(f[2] * 0.5f)", 0},
        {"as_uint(-f[2] / 2)", std::bit_cast<cl_uint>(-0.0f)},
        {"as_uint(f[3] * 0x1p30f)", 0},
        {"as_uint(f[3] + f[3])", 0},
        {"as_uint(fma(f[3], 0x1p30f, f[3] - f[3]))", 0},
        {"as_uint(mad(f[2], 0.25f, 0.0f))", 0},
        {"as_uint(f[3])", std::bit_cast<cl_uint>(0x1p-130f)},
        {"as_uint(convert_float(d[2]))", std::bit_cast<cl_uint>(0x1p-140f)},
        {"as_ulong(d[0] * d[1])", std::bit_cast<cl_ulong>(0x1p-1040)},
        {"as_ushort((half)(f[2] * 0x1p114f) * (half)(f[2] * 0x1p114f))", 0x0001},
    };
    // The operands come from buffers, so the arithmetic has to be done by the kernel and cannot be
    // worked out when the program is built.
    std::string source = R"(
        #pragma OPENCL EXTENSION cl_khr_fp16 : enable
        kernel void k(global ulong* out, global const float* f, global const double* d)
        {
    )";
    for (const auto& [pszExpression, uBits] : kCases)
        source += "*out++ = " + std::string(pszExpression) + ";\n";

    const cl_kernel hKernel = Kernel(Built(source + "}"));
    const cl_mem hOut = NewBuffer(std::vector<cl_ulong>(std::size(kCases), 77));
    SetArgs(hKernel, hOut, NewBuffer(std::vector<float>(std::begin(afValues), std::end(afValues))),
            NewBuffer(std::vector<double>(std::begin(adValues), std::end(adValues))));
    ASSERT_CL(Enqueue(hKernel));
    const std::vector<cl_ulong> results = Read<cl_ulong>(hOut);
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i], kCases[i].second) << std::hex << kCases[i].first;
}

// Two work-items, one for each column, read a depth image and a half-precision colour image and
// write one of each kind. Both the direct results and the written images are checked.
TEST_F(Kernels, ReadAndWriteDepthImagesAndHalfValues)
{
    // Reading a depth image gives a single float and not a vector. The first read takes row 1
    // without a sampler. The second takes row 0 through the sampler, whose unnormalised
    // coordinates have the centre of the texel at x + 0.5.
    const cl_kernel hKernel = Kernel(Built(R"(
        #pragma OPENCL EXTENSION cl_khr_fp16 : enable
        kernel void k(global float* out, read_only image2d_depth_t depth, write_only image2d_array_depth_t layers,
                      read_only image2d_t colours, write_only image2d_t halves, sampler_t sampler)
        {
            const int x = get_global_id(0);
            const float seen = read_imagef(depth, (int2)(x, 1)) + read_imagef(depth, sampler, (float2)(x + 0.5f, 0.5f));
            write_imagef(layers, (int4)(x, 0, 1, 0), seen);
            const half4 colour = read_imageh(colours, (int2)(x, 0));
            write_imageh(halves, (int2)(x, 0), colour * (half)2);
            out[x] = 1000 * get_image_width(depth) + 100 * get_image_array_size(layers) + (float)colour.y * 10;
        })",
                                           "-cl-std=CL3.0"));
    const float afDepths[] = {0.25f, 0.5f, 1.0f, 2.0f};
    const cl_mem hDepth = Image({CL_DEPTH, CL_FLOAT}, {CL_MEM_OBJECT_IMAGE2D, 2, 2}, afDepths);
    const cl_mem hLayers = Image({CL_DEPTH, CL_FLOAT}, {CL_MEM_OBJECT_IMAGE2D_ARRAY, 2, 1, 0, 3}, nullptr);
    const cl_half auColours[] = {0x3C00, 0x3800, 0, 0x3C00,
                                 0x4000, 0x3400, 0, 0x3C00}; // (1, 0.5, 0, 1), (2, 0.25, 0, 1)
    const cl_mem hColours = Image({CL_RGBA, CL_HALF_FLOAT}, {CL_MEM_OBJECT_IMAGE2D, 2, 1}, auColours);
    const cl_mem hHalves = Image({CL_RGBA, CL_HALF_FLOAT}, {CL_MEM_OBJECT_IMAGE2D, 2, 1}, nullptr);
    const cl_sampler hSampler = Own(clCreateSampler(Context(), CL_FALSE, CL_ADDRESS_NONE, CL_FILTER_NEAREST, nullptr));
    const cl_mem hOut = NewBuffer(std::vector<float>(2));
    SetArgs(hKernel, hOut, hDepth, hLayers, hColours, hHalves, hSampler);
    ASSERT_CL(Enqueue(hKernel, {2}));

    // The image is 2 wide and there are 3 layers, which makes 2300. Ten times the green values 0.5
    // and 0.25 adds 5 and 2.5.
    EXPECT_THAT(Read<float>(hOut), ElementsAre(2305, 2302.5f));
    std::vector<float> layers(2 * 3);
    ASSERT_CL(clEnqueueReadImage(Queue(), hLayers, CL_TRUE, Sizes(3).data(), Sizes{2, 1, 3}.data(), 0, 0, layers.data(),
                                 0, nullptr, nullptr));
    // A layer holds two texels, so elements 2 and 3 are layer 1, the one written. Each is the sum
    // of the depths in rows 1 and 0 of its column.
    EXPECT_THAT(std::vector(layers.begin() + 2, layers.begin() + 4), ElementsAre(1.0f + 0.25f, 2.0f + 0.5f));
    std::vector<cl_half> halves(8);
    ASSERT_CL(clEnqueueReadImage(Queue(), hHalves, CL_TRUE, Sizes(3).data(), Sizes{2, 1, 1}.data(), 0, 0, halves.data(),
                                 0, nullptr, nullptr));
    // These are the colours doubled: (2, 1, 0, 2) and (4, 0.5, 0, 2) as the bits of halves.
    EXPECT_THAT(halves, ElementsAre(0x4000, 0x3C00, 0, 0x4000, 0x4400, 0x3800, 0, 0x4000));
}

// One kernel fills a pipe in two ways, packet by packet and through reservations of a whole
// work-group. Another kernel then empties it through reservations of one packet each.
TEST_F(Kernels, PassPacketsThroughAPipe)
{
    // Work-items 0 to 3 write their ids singly. Then each group of four reserves four packets, and
    // each member fills the one with its local id. The reservation and its commit are group
    // functions, which all work-items of the group have to reach with the same arguments. In
    // consume the value stays -1 when no packet could be reserved.
    const cl_program hProgram = Built(R"(
        kernel void produce(write_only pipe int p, global int* results)
        {
            const int id = get_global_id(0);
            if (id < 4)
                results[id] = write_pipe(p, &id);
            const reserve_id_t group = work_group_reserve_write_pipe(p, get_local_size(0));
            const int value = 100 + id;
            if (is_valid_reserve_id(group))
                write_pipe(p, group, get_local_id(0), &value);
            work_group_commit_write_pipe(p, group);
        }

        kernel void consume(read_only pipe int p, global int* out)
        {
            const int id = get_global_id(0);
            if (id == 0)
                out[0] = 1000 * get_pipe_num_packets(p) + get_pipe_max_packets(p);
            const reserve_id_t one = reserve_read_pipe(p, 1);
            int value = -1;
            if (is_valid_reserve_id(one)) {
                read_pipe(p, one, 0, &value);
                commit_read_pipe(p, one);
            }
            out[1 + id] = value;
        })",
                                      "-cl-std=CL2.0");
    // The start value is not CL_SUCCESS, so the check below also fails if the call stores no error
    // code.
    cl_int iError = 1;
    const cl_mem hPipe = Own(clCreatePipe(Context(), 0, sizeof(cl_int), 16, nullptr, &iError));
    ASSERT_CL(iError);
    const cl_kernel hProduce = Kernel(hProgram, "produce");
    const cl_kernel hConsume = Kernel(hProgram, "consume");
    // write_pipe returns 0 when it succeeds. The buffer starts with 7 in each slot, so a zero
    // there was written by the kernel.
    const cl_mem hResults = NewBuffer(std::vector<cl_int>(4, 7));
    const cl_mem hOut = NewBuffer(std::vector<cl_int>(14));
    SetArgs(hProduce, hPipe, hResults);
    SetArgs(hConsume, hPipe, hOut);
    ASSERT_CL(Enqueue(hProduce, {8}, {4}));
    // Eight producers leave 4 + 8 = 12 packets. Thirteen consumers are one more than that, so
    // exactly one of them finds the pipe empty. Their results follow the count in slot 0, which is
    // why hOut has 14 elements.
    ASSERT_CL(Enqueue(hConsume, {13}, {13}));

    EXPECT_THAT(Read<cl_int>(hResults), Each(0));
    // Twelve packets of two kinds, in an order that the work-items' turns decide, and a read that found none.
    const std::vector<cl_int> out = Read<cl_int>(hOut);
    // This is 1000 * 12 packets + the pipe's maximum of 16. The count is 12 only when work-item 0
    // looks before a packet has been taken.
    EXPECT_EQ(out[0], 12016);
    EXPECT_THAT(std::vector(out.begin() + 1, out.end()),
                UnorderedElementsAre(-1, 0, 1, 2, 3, 100, 101, 102, 103, 104, 105, 106, 107));
}

// The standard leaves the values undefined; the stand-in device stops the kernel.
TEST_F(Kernels, AReadThatDoesNotFitTheImagesChannelTypeIsADeviceFault)
{
    // read_imagef is meant for channels that read as floating point, while the image below holds
    // signed integers, which read_imagei would have to read. The compiler cannot notice, since the
    // channel type is known only when the image is set as an argument.
    const cl_kernel hKernel = Kernel(Built(
        "kernel void k(read_only image2d_t image, global float4* out) { *out = read_imagef(image, (int2)(0, 0)); }"));
    const std::vector<cl_int> texel(4, 7);
    SetArgs(hKernel, Image({CL_RGBA, CL_SIGNED_INT32}, {CL_MEM_OBJECT_IMAGE2D, 1, 1}, texel.data()),
            NewBuffer(sizeof(cl_float4)));
    cl_event hDone = nullptr;
    const size_t uGlobal = 1;
    // The launch itself is accepted, so the failure can show only in the event, which is why the
    // event is asked for here.
    ASSERT_CL(clEnqueueNDRangeKernel(Queue(), hKernel, 1, nullptr, &uGlobal, nullptr, 0, nullptr, &hDone));
    Own(hDone);
    clFinish(Queue());
    // A negative status means that the command ended with an error, whereas CL_COMPLETE is 0. The
    // queue has to be finished first, or the status might still be that of a waiting or running
    // command.
    EXPECT_LT(StatusOf(hDone), 0);
    EXPECT_THAT(sim::TakeFaults(), Contains(HasSubstr("cannot use image format")));
}
