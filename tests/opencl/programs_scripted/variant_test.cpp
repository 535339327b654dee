// Which variant of a kernel a launch runs, and what that variant was allowed to assume.
#include "tests/opencl/programs_scripted/scripted_fixture.h"

using enum OCL_AddressSpace;

namespace {

const std::string kNotAliased = "ThisPointerIsNotAliased";

// The bytes depend on the type as well as the value: Bytes(1) has four, while a size_t gives eight
// on a 64-bit host. Expected values must therefore have the type that was set.
template <typename T>
std::string Bytes(T value)
{
    return {reinterpret_cast<const char*>(&value), sizeof(value)};
}

class Variants : public ScriptedTest {
protected:
    Variants()
    {
        // The second hint makes a variant ready for the very launch that asks for it, so tests can
        // expect exact numbers without waiting.
        sim::SetHint("EnableRecompile", 1);
        sim::SetHint("ImmediateRecompile", 1);
    }

    // What the code that a launch runs assumes of the second argument.
    std::string AssumedByLaunch(cl_kernel hKernel)
    {
        // Variants count from 1 and the list of recompiles from 0, so variant 2 is entry 1. The
        // ordinary kernel has no entry, hence the separate answer for 0.
        const uint32_t uNumber = VariantOfLaunch(hKernel);
        return uNumber ? script.recompiles.at(uNumber - 1).assumed.at(1) : "no variant";
    }

    // The second argument takes each value in turn.
    std::vector<std::string> AssumedFor(OCL_KernelArgInfo sInfo, const auto&... values)
    {
        // The argument has to be described before NewKernel, which builds the program. One kernel
        // serves all values, so its first launch influences the later ones.
        Described().furtherArgs = {sInfo};
        const cl_kernel hKernel = NewKernel();
        return {(SetArg(hKernel, 1, values), AssumedByLaunch(hKernel))...};
    }
};

} // namespace

TEST_F(Variants, AssumeOnlyTheFirstLaunchsValue)
{
    // The first value gets a variant of its own. At 2 a second variant without the assumption is
    // made, 3 reuses it, and 1 returns to the first, so two recompiles serve five launches.
    EXPECT_THAT(AssumedFor(ValueArg(4), 1, 1, 2, 3, 1), ElementsAre(Bytes(1), Bytes(1), "", "", Bytes(1)));
    EXPECT_EQ(script.recompiles.size(), 2u);
    EXPECT_THAT(AssumedFor(PointerArg(Local), LocalBytes{8}, LocalBytes{16}), ElementsAre(Bytes(size_t{8}), ""));

    const auto image = [&](size_t uWidth, size_t uHeight) {
        return Image({CL_R, CL_UNORM_INT8}, {CL_MEM_OBJECT_IMAGE2D, uWidth, uHeight}, nullptr);
    };
    // Only the width is marked as used, so the image of 4 by 3 may run the variant made for 4 by
    // 2, while a width of 5 may not.
    Described().edit = [](OCL_CompiledKernel& k) { k.uOptions = OCL_KernelOption::ImageWidth; };
    const std::string size = Bytes(cl_uint2{{4, 2}});
    EXPECT_THAT(AssumedFor(OpaqueArg(OCL_KernelArgKind::Image2D), image(4, 2), image(4, 3), image(5, 2)),
                ElementsAre(size, size, ""));
}

TEST_F(Variants, NeverTakeSharedMemoryForUnaliased)
{
    const cl_buffer_region sRegion{0, 16};
    const cl_mem hParent = NewBuffer(std::vector<int>(64));
    const cl_mem hPart = Own(clCreateSubBuffer(hParent, 0, CL_BUFFER_CREATE_TYPE_REGION, &sRegion, nullptr));
    const cl_mem hPlain = NewBuffer(std::vector<int>{0});
    // Out() is already the first argument, and the parent and its part share memory even though
    // only one of them is bound at a time. hPlain at the end finds its first variant again.
    EXPECT_THAT(AssumedFor(PointerArg(Global), hPlain, Out(), hParent, hPart, cl_mem{}, hPlain),
                ElementsAre(kNotAliased, "", "", "", "", kNotAliased));
    EXPECT_THAT(script.recompiles.at(1).assumed, Each("")) << "both of the aliased arguments";
}

TEST_F(Variants, AssumeConstantContentsOnlyUntilTheyMayChange)
{
    const cl_mem hTable = NewBuffer(std::vector<int>{7});
    // The third buffer has equal contents but is another object, so the assumption does not carry
    // over. The 8192 bytes further down are not assumed even at a first launch.
    EXPECT_THAT(AssumedFor(PointerArg(Constant), hTable, hTable, NewBuffer(std::vector<int>{7})),
                ElementsAre(Bytes(7), Bytes(7), ""));
    EXPECT_THAT(AssumedFor(PointerArg(Constant), NewBuffer(std::vector<int>(2048))), ElementsAre(""));

    const cl_kernel hRecordedEarlier = NewKernel();
    SetArg(hRecordedEarlier, 1, hTable);
    EXPECT_EQ(AssumedByLaunch(hRecordedEarlier), Bytes(7));

    const int iNew = 8;
    const cl_event hGate = Own(clCreateUserEvent(Context(), nullptr));
    // The gate holds the write back while the second kernel gets its argument, so the table still
    // contains 7 then. Neither kernel may rely on that once the gate opens.
    clEnqueueWriteBuffer(Queue(), hTable, CL_FALSE, 0, sizeof(iNew), &iNew, 1, &hGate, nullptr);
    const cl_kernel hRecordedMeanwhile = NewKernel();
    SetArg(hRecordedMeanwhile, 1, hTable);
    clSetUserEventStatus(hGate, CL_COMPLETE);
    EXPECT_EQ(AssumedByLaunch(hRecordedEarlier), "");
    EXPECT_EQ(AssumedByLaunch(hRecordedMeanwhile), "");
}

TEST_F(Variants, FollowLocalSizesAndTheFirstGlobalSize)
{
    Described().edit = [](OCL_CompiledKernel& k) { k.uOptions = OCL_KernelOption::GlobalSize; };
    const cl_kernel hKernel = NewKernel();
    EXPECT_EQ(VariantOfLaunch(hKernel, {8}, {2}), 1u);
    // A second global size leads to a variant that leaves it open, which 32 then shares. The local
    // size 4 needs a third variant, and 8 with 2 finds the first again.
    EXPECT_EQ(VariantOfLaunch(hKernel, {16}, {2}), 2u);
    EXPECT_EQ(VariantOfLaunch(hKernel, {32}, {2}), 2u);
    EXPECT_EQ(VariantOfLaunch(hKernel, {8}, {4}), 3u);
    EXPECT_EQ(VariantOfLaunch(hKernel, {8}, {2}), 1u);
    EXPECT_TRUE(script.recompiles[0].bGlobalSizesMatch);
    EXPECT_FALSE(script.recompiles[1].bGlobalSizesMatch);
    EXPECT_THAT(script.recompiles[2].sWorkSizes.auLocal, ElementsAre(4, 1, 1));
}

TEST_F(Variants, RingReplacesTheOldest)
{
    const cl_kernel hKernel = NewKernel();
    for (size_t uSize = 1; uSize <= 33; ++uSize)
        EXPECT_EQ(VariantOfLaunch(hKernel, {uSize}, {uSize}), uSize);
    EXPECT_EQ(VariantOfLaunch(hKernel, {2}, {2}), 2u);
    // The 33rd size has displaced variant 1, so 32 are kept. Variant 2 was used just before, so
    // this recompile displaces variant 3 instead, and size 3 needs number 35 below.
    EXPECT_EQ(VariantOfLaunch(hKernel, {1}, {1}), 34u);
    EXPECT_EQ(VariantOfLaunch(hKernel, {2}, {2}), 2u) << "its use moved it out of the way";
    EXPECT_EQ(VariantOfLaunch(hKernel, {3}, {3}), 35u);
}

// 1 and 7936 have the same hash under the string hash.
TEST_F(Variants, ComeFromTheCacheForTheirOwnValueOnly)
{
    sim::SetHint("EnableKernelBlobCache", 1);
    EXPECT_THAT(AssumedFor(ValueArg(4), 1), ElementsAre(Bytes(1)));
    // 7936 is 0x1F00, so its low bytes are 0 and 31, against 1 and 0. Multiplying by 31 per byte
    // gives 0 * 31 + 31 and 1 * 31 + 0, which are equal; the cache must compare more than that.
    EXPECT_THAT(AssumedFor(ValueArg(4), 7936), ElementsAre(Bytes(7936)));
    EXPECT_THAT(AssumedFor(ValueArg(4), 1), ElementsAre(Bytes(1)));
    EXPECT_EQ(script.recompiles.size(), 2u);
}

TEST_F(Variants, AreBuiltOnceInTheBackground)
{
    sim::SetHint("ImmediateRecompile", 0u);
    const cl_kernel hKernel = NewKernel();
    EXPECT_EQ(VariantOfLaunch(hKernel), 0u);
    // Launches go on while the recompile is pending, and the count below shows that they do not
    // ask for it again.
    EXPECT_TRUE(Eventually([&] { return VariantOfLaunch(hKernel) == 1; }));
    EXPECT_EQ(script.recompiles.size(), 1u);
}

TEST_F(Variants, FailedRecompileSwitchesThemOffForTheKernel)
{
    script.eRecompileResult = OCL_CompilerResult::BadProgram;
    const cl_kernel hKernel = NewKernel();
    EXPECT_EQ(VariantOfLaunch(hKernel, {2}, {2}), 0u);
    EXPECT_TRUE(WasLogged("Could not recompile the kernel"));
    script.eRecompileResult = {};
    // The script would succeed again and the size is new, so only the earlier failure can keep
    // this launch on the ordinary kernel.
    EXPECT_EQ(VariantOfLaunch(hKernel, {4}, {4}), 0u);
}
