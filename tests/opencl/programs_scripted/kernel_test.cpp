// Kernels: their arguments, their device memory, their work sizes, and samplers.
#include "sim/services/address_space.h"
#include "tests/opencl/programs_scripted/scripted_fixture.h"

#include <thread>

using enum OCL_ConstantKind;
using enum OCL_AddressSpace;

namespace {

// Counts exact matches of the name. KernelMemory also uses it as a predicate, where a count above
// 0 means true.
size_t CountLive(std::string_view name)
{
    return std::ranges::count(sim::LiveAllocationNames(), name);
}

class Arguments : public ScriptedTest {
protected:
    // Numbered from 1, since argument 0 is the output buffer; 7 is thus the first index that does
    // not exist.
    enum { kValue = 1, kLocal, kConstant, kImage, kSampler, kUnused };

    Arguments()
    {
        auto& args = Described().furtherArgs = {ValueArg(4, 4),
                                                PointerArg(Local),
                                                PointerArg(Constant),
                                                OpaqueArg(OCL_KernelArgKind::Image2D),
                                                OpaqueArg(OCL_KernelArgKind::Sampler),
                                                ValueArg(4)};
        // furtherArgs leaves out argument 0, so positions in it are one less than the argument
        // indices.
        args[kImage - 1].uAccessQualifier = CL_KERNEL_ARG_ACCESS_READ_ONLY;
        args[kUnused - 1].bUsed = false;
        // The words that Constants returns: the last of the four words of kValue, the byte size of
        // kLocal, and the two halves of the kConstant address.
        Described().constants = {
            {Argument, kValue, 3}, {Argument, kLocal}, {Argument, kConstant, 0}, {Argument, kConstant, 1}};
    }

    cl_mem SmallImage(cl_mem_flags uFlags)
    {
        return Image({CL_RGBA, CL_UNORM_INT8}, {CL_MEM_OBJECT_IMAGE2D, 2, 2}, nullptr, uFlags);
    }

    cl_sampler Sampler()
    {
        return Own(clCreateSampler(Context(), CL_TRUE, CL_ADDRESS_CLAMP, CL_FILTER_NEAREST, nullptr));
    }

    cl_kernel KernelWithAllSet()
    {
        const cl_kernel hKernel = NewKernel();
        // Constants shows these as 4, 24, 0, 0: the fourth component, the local bytes and the
        // address of a null buffer, which a pointer argument may have. The image and the sampler
        // have to be real objects.
        SetArgs(hKernel, Out(), cl_int4{{1, 2, 3, 4}}, LocalBytes{24}, cl_mem{}, SmallImage(0), Sampler(), 0);
        return hKernel;
    }
};

} // namespace

TEST_F(Arguments, RefusedValuesChangeNothing)
{
    sim::SetHint("EnableRecompile", 1);
    sim::SetHint("ImmediateRecompile", 1);
    const cl_kernel hSet = KernelWithAllSet();
    const cl_kernel hUnset = NewKernel();
    const cl_mem hBuffer = Out(), hWriteOnly = SmallImage(CL_MEM_WRITE_ONLY);
    const uintptr_t auJunk[2] = {0x1234};
    // Some cases break two rules and so fix which one is reported: a write-only image passed with
    // size 4 is a wrong size, and only with size 8 a wrong value. An argument that the kernel does
    // not use has its size checked all the same.
    const struct {
        cl_uint uIndex;
        size_t uSize;
        const void* pvValue;
        cl_int iError;
    } kCases[] = {
        {7, 4, auJunk, CL_INVALID_ARG_INDEX},          {kValue, 12, auJunk, CL_INVALID_ARG_SIZE},
        {kValue, 16, nullptr, CL_INVALID_ARG_VALUE},   {kLocal, 0, nullptr, CL_INVALID_ARG_SIZE},
        {kLocal, 8, auJunk, CL_INVALID_ARG_VALUE},     {kConstant, 4, &hBuffer, CL_INVALID_ARG_SIZE},
        {kConstant, 8, auJunk, CL_INVALID_MEM_OBJECT}, {kImage, 8, &hBuffer, CL_INVALID_MEM_OBJECT},
        {kImage, 4, &hWriteOnly, CL_INVALID_ARG_SIZE}, {kImage, 8, &hWriteOnly, CL_INVALID_ARG_VALUE},
        {kSampler, 4, auJunk, CL_INVALID_ARG_SIZE},    {kSampler, 8, auJunk, CL_INVALID_SAMPLER},
        {kUnused, 8, auJunk, CL_INVALID_ARG_SIZE},
    };
    for (const auto& c : kCases) {
        // The kernel with all set shows that refused values replace nothing, the other one that
        // they do not count as set.
        for (const cl_kernel hKernel : {hSet, hUnset})
            EXPECT_EQ(clSetKernelArg(hKernel, c.uIndex, c.uSize, c.pvValue), c.iError) << "case " << &c - kCases;
    }
    EXPECT_EQ(clSetKernelArgSVMPointer(hSet, kValue, auJunk), CL_INVALID_ARG_VALUE);
    EXPECT_EQ(Enqueue(hUnset), CL_INVALID_KERNEL_ARGS);
    EXPECT_THAT(Constants(hSet), ElementsAre(4, 24, 0, 0));
}

TEST_F(Arguments, NullImageOrSamplerIsRefusedAndKeepsTheValueSetBefore)
{
    // A new kernel for each pass, so that the launch at the end depends on this argument alone.
    // Null is tried in both forms, as the pointer to the value and as the value itself.
    for (const auto& [uIndex, iError] : {std::pair{kImage, CL_INVALID_MEM_OBJECT}, {kSampler, CL_INVALID_SAMPLER}}) {
        const cl_kernel hKernel = KernelWithAllSet();
        EXPECT_EQ(clSetKernelArg(hKernel, uIndex, 8, nullptr), iError);
        const void* pvNone = nullptr;
        EXPECT_EQ(clSetKernelArg(hKernel, uIndex, 8, &pvNone), iError);
        EXPECT_CL(Enqueue(hKernel));
    }
}

TEST_F(Arguments, EachSetReplacesTheWholeValueAndClonesKeepIt)
{
    const cl_kernel hKernel = KernelWithAllSet();
    // Returns the address found in a clone's constants, after checking that the original has the
    // same ones. The clone is released before the original is read, so that state wrongly freed
    // with it would show.
    const auto addressSeenByAClone = [&] {
        const cl_kernel hClone = clCloneKernel(hKernel, nullptr);
        const std::vector<uint32_t> values = Constants(hClone);
        clReleaseKernel(hClone);
        EXPECT_THAT(values, ElementsAre(4, 24, _, _));
        EXPECT_EQ(values, Constants(hKernel));
        return Address(values[2], values[3]);
    };
    EXPECT_EQ(addressSeenByAClone(), 0u);

    auto* pShared = static_cast<char*>(clSVMAlloc(Context(), CL_MEM_READ_WRITE, 64, 0));
    const auto uShared = reinterpret_cast<uintptr_t>(pShared);
    // A pointer into the middle of the allocation has to reach the kernel with its offset of 8.
    clSetKernelArgSVMPointer(hKernel, kConstant, pShared + 8);
    EXPECT_EQ(addressSeenByAClone(), uShared + 8);
    // Freed while the argument still points into it; the test looks for the memory to be gone only
    // after the argument has been replaced.
    clSVMFree(Context(), pShared);

    SetArg(hKernel, kConstant, NewBuffer(std::vector<uint32_t>{42}));
    EXPECT_EQ(sim::ReadDevice<uint32_t>(addressSeenByAClone()), 42u);
    EXPECT_TRUE(Eventually([&] { return sim::FindMemory(uShared).empty(); }));
}

using KernelMemory = ScriptedTest;

TEST_F(KernelMemory, IsMadeForEveryNeedAndGoesWithTheKernel)
{
    // Gives the driver a reason to make each allocation that kNames lists: spilled constants, 8
    // bytes of spilled local memory and 4096 bytes of scratch, beside the code and its padding.
    Described() = {
        .constants = {{SpilledConstantBuffer, 1, 0},
                      {SpilledConstantBuffer, 1, 1},
                      {TempSpillAddress, 0, 0},
                      {TempSpillAddress, 0, 1}},
        .spilledConstants = {"first", "second"},
        .uCodePadding = 0x40000,
        .edit = [](OCL_CompiledKernel& k) { k.sHw.sCompute = {.uSpilledLocalBytes = 8, .uScratchBytes = 4096}; }};
    const cl_program hProgram = Built("source");
    const cl_kernel hKernel = clCreateKernel(hProgram, "k", nullptr);
    const char* const kNames[] = {"Code Memory", "OpenCL Scratch Buffer", "OpenCL Spilled Local Memory",
                                  "Spilled Constant Buffer", "Constant Buffer"};
    EXPECT_THAT(sim::LiveAllocationNames(), IsSupersetOf(kNames));

    SetArgs(hKernel, Out());
    const std::vector<uint32_t> values = Constants(hKernel);
    // Spilled constant 1 is "second"; index 0 would have given 'f'.
    EXPECT_EQ(sim::ReadDevice<char>(Address(values[0], values[1])), 's');
    EXPECT_GE(sim::FindMemory(Address(values[2], values[3])).size(), 4096u);

    clReleaseKernel(hKernel);
    EXPECT_TRUE(Eventually([&] { return std::ranges::none_of(kNames, CountLive); }));

    // Whichever allocation fails, creation leaves nothing behind.
    cl_int iError = CL_SUCCESS;
    // Makes the allocation call fail at a later position in each pass, until creation makes too
    // few calls to reach it and StopFailing has nothing to report. That last creation met no
    // failure and has to succeed, which the check after the loop tests.
    for (uint32_t uNth = 1;; ++uNth) {
        sim::FailCall("ZOLSRVSubAllocDeviceMemMIW", uNth, sim::kEveryCall, ZOLSRV_ERROR_INVALID_PARAMS);
        Own(clCreateKernel(hProgram, "k", &iError));
        if (sim::StopFailing().empty())
            break;
        EXPECT_THAT(iError, AnyOf(CL_OUT_OF_RESOURCES, CL_OUT_OF_HOST_MEMORY));
        EXPECT_TRUE(std::ranges::none_of(kNames, CountLive));
    }
    EXPECT_CL(iError);
}

TEST_F(KernelMemory, SharedUpdateCodeAndInMemoryConstantsArePlacedBesideTheMainCode)
{
    // Two halves of an address and the value 99, which the edit below moves from a register into
    // the memory at that address.
    Described().constants = {{ConstantSpillAddress, 0, 0}, {ConstantSpillAddress, 0, 1}, {CompileTimeStatic, 99}};
    Described().edit = [](OCL_CompiledKernel& k) {
        if (!k.IsFinalised())
            return;
        k.sHw.pSecondaryCode = static_cast<uint8_t*>(std::calloc(k.sHw.uSecondaryCodeSize = 32, 1));
        // The assignment on the right runs first: one constant goes to memory, and the three in
        // registers become two.
        k.uInRegisterConstantCount -= k.uInMemoryConstantCount = 1;
    };
    const cl_program hLoaded = FromBinary(BinaryOf(Built("source")));
    ASSERT_CL(Build(hLoaded));
    const std::vector<uint32_t> values = Constants(NewKernel(hLoaded));
    EXPECT_EQ(sim::ReadDevice<uint32_t>(Address(values[0], values[1])), 99u);
}

TEST_F(KernelMemory, FailedFinalisationFailsTheKernelAndTheProgram)
{
    const cl_program hProgram = Built("source");
    // Set after the build, which has to succeed, so that the failure first appears when a kernel
    // is created.
    script.eFinaliseResult = OCL_CompilerResult::BackEndFailure;
    cl_int iError = 0;
    // A name that the program lacks is refused as such, although finalisation is set to fail too.
    EXPECT_EQ(clCreateKernel(hProgram, "other", &iError), nullptr);
    EXPECT_EQ(iError, CL_INVALID_KERNEL_NAME);
    EXPECT_EQ(clCreateKernel(hProgram, "k", &iError), nullptr);
    EXPECT_EQ(iError, CL_LINK_PROGRAM_FAILURE);
    EXPECT_EQ(BuildStatus(hProgram), CL_BUILD_ERROR);
}

using Launches = ScriptedTest;

// A constant that no launch can work out stands for damage to a program binary that its reader cannot see. The gate
// keeps the launch from failing before the commands behind it are enqueued.
TEST_F(Launches, ThatCannotBePreparedFailAndSoDoesWhatWaitsForThem)
{
    constexpr uint32_t kNoSuchWorkItemValue = 9999;
    Described().constants = {{WorkItem, kNoSuchWorkItemValue}};
    const cl_kernel hKernel = NewKernel();
    const cl_command_queue hOther = Own(clCreateCommandQueue(Context(), Device(), 0, nullptr));
    const cl_event hGate = Own(clCreateUserEvent(Context(), nullptr));
    const size_t uOne = 1;
    cl_event hLaunch = nullptr;
    ASSERT_CL(clEnqueueNDRangeKernel(Queue(), hKernel, 1, nullptr, &uOne, nullptr, 1, &hGate, &hLaunch));
    cl_event hWaiting = nullptr;
    ASSERT_CL(clEnqueueMarkerWithWaitList(hOther, 1, &hLaunch, &hWaiting));
    uint32_t uWord = 1;
    cl_event hBehind = nullptr;
    // In the launch's queue and without a wait list, so only the order of the queue ties it to the
    // launch.
    ASSERT_CL(clEnqueueReadBuffer(Queue(), Out(), CL_FALSE, 0, sizeof(uWord), &uWord, 0, nullptr, &hBehind));

    ASSERT_CL(clSetUserEventStatus(hGate, CL_COMPLETE));
    for (const cl_event hEvent : {hBehind, hWaiting}) {
        EXPECT_EQ(clWaitForEvents(1, &hEvent), CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST);
        EXPECT_LT(StatusOf(Own(hEvent)), CL_COMPLETE);
    }
    EXPECT_LT(StatusOf(Own(hLaunch)), CL_COMPLETE);
    // The launch has failed by now, and a command that names its event afterwards gets the error
    // as well.
    EXPECT_EQ(clEnqueueReadBuffer(Queue(), Out(), CL_TRUE, 0, sizeof(uWord), &uWord, 1, &hLaunch, nullptr),
              CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST);
    // Out holds zeros, so either read would have changed the 1 if it had run.
    EXPECT_EQ(uWord, 1u);
    EXPECT_TRUE(WasLogged("Failed to prepare the control stream"));
    // A read that does not name the launch still succeeds in this queue, and shows that the kernel
    // wrote nothing.
    EXPECT_THAT(Read<uint32_t>(Out()), Each(0u));
}

TEST_F(KernelMemory, ParentReachesItsChildsPreGeneratedStream)
{
    script.kernels.push_back({.name = "child", .edit = [](OCL_CompiledKernel& k) { k.bChildKernel = true; }});
    Described().constants = {{DeviceEnqueue, 1, 0, 0}, {DeviceEnqueue, 1, 0, 1}, {DeviceEnqueue, 1, 5}};
    const cl_queue_properties auOnDevice[] = {
        CL_QUEUE_PROPERTIES, CL_QUEUE_ON_DEVICE | CL_QUEUE_ON_DEVICE_DEFAULT | CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE,
        0};
    Own(clCreateCommandQueueWithProperties(Context(), Device(), auOnDevice, nullptr));
    const cl_kernel hKernel = clCreateKernel(Built("source"), "k", nullptr);
    SetArgs(hKernel, Out());

    // The constant load, the dispatch, the flush, the shared-free entry and the fence, then two links and the filler.
    const std::vector<uint32_t> values = Constants(hKernel);
    // Five entries of 8 words and two links of 4 make 48 words; twice as many are read below, to
    // see the filler behind them.
    ASSERT_EQ(values[2], 5 * 8 + 2 * 4u);
    const auto auWords = sim::ReadDevice<std::array<uint32_t, 48 + 48>>(Address(values[0], values[1]));
    EXPECT_EQ(auWords[32] >> 30, 3u);
    EXPECT_THAT(std::vector(&auWords[40], &auWords[48]), ElementsAre(0x40030000, 0, 0, 0, 0x40030000, 0, 0, 0));
    EXPECT_THAT(std::vector(auWords.begin() + 48, auWords.end()), Each(0x80000000));

    clReleaseKernel(hKernel);
    EXPECT_TRUE(Eventually([] { return CountLive("Child PreGenerated Ctrl Stream") == 0; }));
}

using WorkSizes = ScriptedTest;

TEST_F(WorkSizes, AreChosenWithinTheKernelsLimit)
{
    // Without non-uniform groups the local size has to divide the global one: 1000 items become
    // 125 groups of 8, and with them one group of 512 and one of 488. A requested size of 1 is
    // widened to 256 unless the kernel has the GroupId option, while a requested 2 is kept.
    const struct {
        uint32_t uTemps; // 0: the kernel does not limit its work-group
        bool bNonUniform;
        Flags<OCL_KernelOption> uOptions;
        Sizes global;
        Sizes local;
        std::vector<uint32_t> expected; // the local sizes, and the last group's and the count of groups along x
    } kCases[] = {
        {0, false, {}, {100}, {}, {100, 1, 1, 0, 1}},
        {255, false, {}, {1000}, {}, {8, 1, 1, 0, 125}},
        {255, true, {}, {1000}, {}, {512, 1, 1, 488, 2}},
        {200, false, {}, {1280}, {}, {640, 1, 1, 0, 2}},
        {0, false, {}, {15, 77}, {}, {15, 11, 1, 0, 1}},
        {0, true, {}, {6, 8, 300}, {}, {4, 4, 64, 2, 2}},
        {0, false, {}, {256}, {1}, {256, 1, 1, 0, 1}},
        {0, false, OCL_KernelOption::GroupId, {256}, {1}, {1, 1, 1, 0, 256}},
        {0, false, {}, {256}, {2}, {2, 1, 1, 0, 128}},
    };
    Described().constants = {{WorkItem, 4}, {WorkItem, 5}, {WorkItem, 6}, {WorkItem, 7}, {WorkItem, 10}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(&c - kCases);
        // The lambda holds a reference to c, so the kernel that uses it has to be made within this
        // pass of the loop.
        Described().edit = [&](OCL_CompiledKernel& k) {
            k.sHw.uTempCount = c.uTemps;
            k.bLimitsWorkGroup = c.uTemps != 0;
            k.bNonUniformGroups = c.bNonUniform;
            k.uOptions = c.uOptions;
        };
        const cl_kernel hKernel = NewKernel();
        std::vector<uint32_t> values = Constants(hKernel, c.global, c.local);
        // A full last group may be given as the whole local size; the remainder turns that into 0
        // and leaves 488 of 512 as it is.
        values[3] %= values[0];
        EXPECT_EQ(values, c.expected);
        // A global size of 0 in one dimension is a launch without work, not an error.
        EXPECT_CL(Enqueue(hKernel, {0, 5}));
    }
}

TEST_F(WorkSizes, RequiredSizeBindsOnlyWhenItIsComplete)
{
    // 16, 1, 1 is a complete requirement: a launch without a local size succeeds, and a local size
    // of 8 is refused. With zeros after the 16 both outcomes are reversed, while a local size of
    // 16 is accepted either way.
    for (const uint32_t uOther : {1, 0}) {
        Described().edit = [=](OCL_CompiledKernel& k) { k.auRequiredGroupSize = {16, uOther, uOther}; };
        const cl_kernel hKernel = NewKernel();
        EXPECT_EQ(Enqueue(hKernel, {32}), uOther ? CL_SUCCESS : CL_INVALID_WORK_GROUP_SIZE);
        EXPECT_CL(Enqueue(hKernel, {32}, {16}));
        EXPECT_EQ(Enqueue(hKernel, {32}, {8}), uOther ? CL_INVALID_WORK_GROUP_SIZE : CL_SUCCESS);
    }
}

TEST_F(WorkSizes, SubGroupsHave128Items)
{
    // Three sub-groups take 3 * 128 = 384 items. Nine are more than the limit of 8, which gives
    // zeros and no error. A group of 129 items needs a second sub-group, and one of 5 x 4 fits in
    // a single sub-group of 20.
    const struct {
        cl_kernel_sub_group_info uName;
        Sizes input;
        Sizes expected; // empty: refused
    } kCases[] = {
        {CL_KERNEL_LOCAL_SIZE_FOR_SUB_GROUP_COUNT, {3}, {384, 1, 1}},
        {CL_KERNEL_LOCAL_SIZE_FOR_SUB_GROUP_COUNT, {9}, {0, 0, 0}},
        {CL_KERNEL_MAX_NUM_SUB_GROUPS, {}, {8}},
        {CL_KERNEL_MAX_SUB_GROUP_SIZE_FOR_NDRANGE, {5, 4}, {20}},
        {CL_KERNEL_SUB_GROUP_COUNT_FOR_NDRANGE, {129}, {2}},
        {CL_KERNEL_SUB_GROUP_COUNT_FOR_NDRANGE, {33, 32, 2}, {16}},
        {CL_KERNEL_SUB_GROUP_COUNT_FOR_NDRANGE, {}, {}},
        {CL_KERNEL_NUM_ARGS, {1}, {}},
    };
    const cl_kernel hKernel = NewKernel();
    for (const auto& c : kCases) {
        Sizes answer(3);
        size_t uSize = 0;
        EXPECT_EQ(clGetKernelSubGroupInfo(hKernel, Device(), c.uName, c.input.size() * 8, c.input.data(), 24,
                                          answer.data(), &uSize),
                  c.expected.empty() ? CL_INVALID_VALUE : CL_SUCCESS);
        // uSize stays 0 for a refused query, so the answer shrinks to the empty list that is
        // expected; otherwise it is cut to the elements that the query filled.
        answer.resize(uSize / 8);
        EXPECT_EQ(answer, c.expected) << "case " << &c - kCases;
    }
}

using Samplers = ScriptedTest;

TEST_F(Samplers, AreSharedByPropertiesAndCheckedStrictly)
{
    const auto create = [&](std::vector<cl_sampler_properties> properties) {
        properties.push_back(0);
        return Own(clCreateSamplerWithProperties(Context(), properties.data(), nullptr));
    };
    const cl_sampler hDefault = create({});
    ASSERT_NE(hDefault, nullptr);
    // Both properties name the defaults, so the sampler that exists already is returned.
    EXPECT_EQ(create({CL_SAMPLER_ADDRESSING_MODE, CL_ADDRESS_CLAMP, CL_SAMPLER_LOD_MIN, 0}), hDefault);
    EXPECT_THAT(create({CL_SAMPLER_FILTER_MODE, CL_FILTER_LINEAR}), AllOf(NotNull(), Ne(hDefault)));
    // These are the default values too, yet a sampler made by the older call is not shared with
    // one made from a property list.
    EXPECT_NE(Own(clCreateSampler(Context(), CL_TRUE, CL_ADDRESS_CLAMP, CL_FILTER_NEAREST, nullptr)), hDefault);

    EXPECT_EQ(create({CL_SAMPLER_LOD_MAX, 1000}), nullptr);
    EXPECT_EQ(create({CL_SAMPLER_MIP_FILTER_MODE, CL_FILTER_LINEAR}), nullptr);
    // 2 is no boolean; the next two lists are refused for giving a property twice and for
    // CL_SAMPLER_CONTEXT, which is a query and not a property.
    EXPECT_EQ(create({CL_SAMPLER_NORMALIZED_COORDS, 2}), nullptr);
    EXPECT_EQ(create({CL_SAMPLER_NORMALIZED_COORDS, 1, CL_SAMPLER_NORMALIZED_COORDS, 1}), nullptr);
    EXPECT_EQ(create({CL_SAMPLER_CONTEXT, 0}), nullptr);
}

TEST_F(Samplers, OneThatIsBeingFreedIsNotShared)
{
    const auto createAndRelease = [hContext = Context()] {
        for (int i = 0; i < 1000; ++i) {
            const cl_sampler hSampler = clCreateSamplerWithProperties(hContext, nullptr, nullptr);
            // Yielding between creation and release helps the two threads to overlap, so that one
            // may drop the last reference while the other looks for a sampler with the same
            // properties.
            std::this_thread::yield();
            ASSERT_CL(clReleaseSampler(hSampler));
        }
    };
    // Started before the loop on this thread, so that both run at once; its destructor joins it at
    // the end of the test.
    const std::jthread other(createAndRelease);
    createAndRelease();
}
