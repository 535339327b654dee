// Programs: options, build states, binaries, the cache and the analysis file.
#include "sim/services/address_space.h"
#include "tests/opencl/programs_scripted/scripted_fixture.h"

#include <fstream>
#include <future>
#include <latch>
#include <optional>
#include <set>
#include <thread>

// Declared by hand because no header included by name here is relied on for them; with C linkage a
// parameter list that differs from the definition would still link, so both must change together.
extern "C" uint32_t getComputeKernelNum(cl_program hProgram);
extern "C" OCL_CompiledKernel* getComputeKernel(cl_program hProgram, uint32_t uIndex);

using enum OCL_ConstantKind;
using Programs = ScriptedTest;

namespace {

// Copies the words as they lie in memory, in the byte order of the host. The length is passed
// along, so zero bytes do not end the string: WordBytes({77, 4, 0}) has 12 bytes.
std::string WordBytes(std::initializer_list<uint32_t> words)
{
    return {reinterpret_cast<const char*>(words.begin()), words.size() * sizeof(uint32_t)};
}

// The smallest whole module: a library without functions.
const std::string kSPIRV = WordBytes({
    0x07230203, 0x00010000, 0, 1, 0, // header, with 1 id
    0x20011, 5,                      // capability Linkage
    0x20011, 6,                      // capability Kernel
    0x3000E, 2, 2,                   // memory model Physical64, OpenCL
});

} // namespace

TEST_F(Programs, EachBuildStartsFromTheCallersOptions)
{
    // With this hint the expected options gain -cl-fast-relaxed-math at the end, unless the caller
    // gave it already, as the second case does.
    sim::SetHint("UseFastRelaxedMath", 1);
    // The compile fails each time, so the cases also show that the options of a failed build can
    // be queried.
    script.eCompileResult = OCL_CompilerResult::BadProgram;
    const cl_program hProgram = Program("source");
    // In the fourth case both markers are cut out and the blanks around them stay, which leaves "
    // -w "; then " -x spirv" is appended once, hence the two blanks in the middle.
    const std::pair<const char*, const char*> kCases[] = {
        {nullptr, " -cl-fast-relaxed-math"},
        {"-DN=10 -cl-fast-relaxed-math", "-DN=10 -cl-fast-relaxed-math"},
        {"-DN=1", "-DN=1 -cl-fast-relaxed-math"},
        {"-cl-qav-spirv -w -cl-qav-spirv", " -w  -x spirv -cl-fast-relaxed-math"},
        {"-cl-arm-non-uniform-work-group-size",
         "-cl-arm-non-uniform-work-group-size -cl-std=CL3.0 -cl-fast-relaxed-math"},
    };
    for (const auto& [pszGiven, pszExpected] : kCases) {
        // The same program is built again for each case, so options derived from those of the
        // build before, and not from the caller's, would pile up and fail the comparison.
        Build(hProgram, pszGiven);
        EXPECT_EQ(script.lastOptions, pszExpected);
        EXPECT_EQ(BuildText(hProgram, CL_PROGRAM_BUILD_OPTIONS), pszExpected);
    }
}

TEST_F(Programs, ResultsOfTheFrontEndMapToTheStagesErrors)
{
    // Compiled while the script still reports success, so that the links below have a sound input
    // and fail only through eLinkResult.
    const cl_program hObject = Program("source");
    const auto compile = [&](cl_program h) {
        return clCompileProgram(h, 0, nullptr, "", 0, nullptr, nullptr, nullptr, nullptr);
    };
    ASSERT_CL(compile(hObject));

    // The columns are the errors of a build, a compile and a link. A bad program gives -11, -15
    // and -17, bad options give -43, -66 and -67, and the last row has the same error for all
    // three stages.
    const std::pair<int, std::vector<cl_int>> kCases[] = {
        {2, {-11, -15, -17}}, {3, {-11, -15, -17}}, {6, {-43, -66, -67}}, {9, {-43, -43, -43}}};
    for (const auto& [iResult, expected] : kCases) {
        script.eCompileResult = script.eLinkResult = OCL_CompilerResult{iResult};
        cl_int iLinkError = 0;
        Own(clLinkProgram(Context(), 0, nullptr, "", 1, &hObject, nullptr, nullptr, &iLinkError));
        EXPECT_THAT(expected, ElementsAre(Build(Program("source")), compile(Program("source")), iLinkError));
    }

    // Back to the default results: after a build that passes both stages, the log that can be
    // queried is the one of the link.
    script.eCompileResult = {};
    const cl_program hProgram = Program("source");
    Build(hProgram);
    EXPECT_EQ(BuildText(hProgram, CL_PROGRAM_BUILD_LOG), "link log");
}

TEST_F(Programs, ModuleWithAMissingEntryPointIsRefusedAndTriedAgain)
{
    const cl_program hProgram = Program("source");
    sim::FailCall("ZOLSRVGetLibFuncAddr", 7);
    EXPECT_EQ(Build(hProgram), CL_COMPILER_NOT_AVAILABLE);
    EXPECT_TRUE(WasLogged("Failed to load compiler function table"));
    EXPECT_EQ(BuildStatus(hProgram), CL_BUILD_ERROR);
    // The failed load must not be remembered. The same program builds now, without a call to
    // StopFailing in between.
    EXPECT_CL(Build(hProgram));
}

TEST_F(Programs, BackgroundBuildExcludesOthersAndOutlivesTheHandle)
{
    // Both promises are used by the build through references to this stack frame, so the test must
    // not return before the callback has run; the wait on kernelCount at the end sees to that.
    std::promise<void> proceed;
    std::promise<uint32_t> kernelCount;
    // Holds the compile until proceed is set. A promise hands out its future once only, so a
    // second compile in this test would throw here.
    script.duringCompile = [&] { proceed.get_future().wait(); };
    const char* pszSource = "source";
    // Created directly and not with the fixture's helper, since the test itself gives up the
    // handle while the build runs.
    const cl_program hProgram = clCreateProgramWithSource(Context(), 1, &pszSource, nullptr, nullptr);
    const auto notify = [](cl_program h, void* pv) {
        static_cast<std::promise<uint32_t>*>(pv)->set_value(getComputeKernelNum(h));
    };

    ASSERT_CL(clBuildProgram(hProgram, 0, nullptr, nullptr, notify, &kernelCount));
    // The compile cannot end before proceed is set, so this check and the next three do not race
    // with the build.
    EXPECT_EQ(BuildStatus(hProgram), CL_BUILD_IN_PROGRESS);
    EXPECT_EQ(Build(hProgram), CL_INVALID_OPERATION);
    EXPECT_EQ(getComputeKernelNum(hProgram), 0u);
    EXPECT_EQ(getComputeKernel(hProgram, 0), nullptr);
    // The application's only reference goes away before the compile may continue. The callback
    // still reads the kernel count through the handle, so the build has to keep the program alive
    // by itself.
    clReleaseProgram(hProgram);
    proceed.set_value();
    EXPECT_EQ(kernelCount.get_future().get(), 1u);
}

TEST_F(Programs, BuildThatCannotBeQueuedRunsAtOnce)
{
    const cl_program hProgram = Program("source");
    int iCalls = 0;
    // With the task refused, the build has to run inside clBuildProgram. That is why the plain
    // counter can be checked straight after the call, without any waiting.
    sim::FailCall("ZOLSRVQueueOneTimeDeferredTask");
    EXPECT_CL(clBuildProgram(
        hProgram, 0, nullptr, nullptr, [](cl_program, void* pv) { ++*static_cast<int*>(pv); }, &iCalls));
    EXPECT_EQ(iCalls, 1);
    EXPECT_EQ(BuildStatus(hProgram), CL_BUILD_SUCCESS);
}

TEST_F(Programs, AttachedKernelsKeepTheBuildAndARefusedBuildDropsNothing)
{
    // A launch writes out the values of its constants, so this 1 tells later which build a kernel
    // came from.
    Described().constants = {{CompileTimeStatic, 1}};
    const cl_program hProgram = Built("source");
    const cl_kernel hOld = NewKernel(hProgram);
    const std::string oldBinary = BinaryOf(hProgram);
    // One device is announced but no list is given, which is an invalid value. The refusal must
    // come before the old kernels are dropped, as the next two lines check.
    EXPECT_EQ(clBuildProgram(hProgram, 1, nullptr, nullptr, nullptr, nullptr), CL_INVALID_VALUE);
    EXPECT_STREQ(getComputeKernel(hProgram, 0)->pszKernelName, "k");
    EXPECT_EQ(getComputeKernel(hProgram, 1), nullptr);

    // From here on a build that did run would produce 2, so any 2 below would betray a replaced
    // build.
    Described().constants = {{CompileTimeStatic, 2}};
    // Refused because hOld is still attached. The old kernel, its clone, a kernel made afterwards
    // and the binary must all still come from the first build.
    EXPECT_EQ(Build(hProgram), CL_INVALID_OPERATION);
    EXPECT_THAT(Constants(hOld), ElementsAre(1));
    EXPECT_THAT(Constants(Own(clCloneKernel(hOld, nullptr))), ElementsAre(1));
    EXPECT_THAT(Constants(NewKernel(hProgram)), ElementsAre(1));
    EXPECT_EQ(BinaryOf(hProgram), oldBinary);
}

// A build or a compile either sees a kernel that the application holds and is refused, or begins before the kernel is
// made, which then waits for a build that has ended; so every kernel that the application is handed can be launched.
TEST_F(Programs, RebuildsRacingKernelCreationLeaveEveryKernelLaunchable)
{
    const cl_program hProgram = Built("source");
    const cl_mem hOut = Out();
    constexpr int kRounds = 200;
    std::atomic<size_t> uAttempts = 0;
    std::atomic<bool> bDone = false;
    // Waits until the given number of further attempts has ended: called at 7 with 2, it returns
    // at 9 or later. The wait is given the value just read, so an increment between the read and
    // the wait is not missed.
    const auto awaitAttempts = [&](size_t uCount) {
        const size_t uTarget = uAttempts + uCount;
        for (size_t uSeen; (uSeen = uAttempts) < uTarget;)
            uAttempts.wait(uSeen);
    };

    // A build lasts until a kernel was asked for, and after it the program stays built until one was made from it. A
    // compile holds the lock of the front end, which the making of kernels needs, so it does not wait.
    bool bBuilding = false;
    script.duringCompile = [&] {
        if (bBuilding)
            awaitAttempts(1);
    };
    std::set<cl_int> rebuilds;
    // Holds both threads until each has arrived, so that the rounds do not run before the other
    // side is ready.
    std::latch start(2);
    std::jthread builder([&] {
        start.arrive_and_wait();
        for (int i = 0; i < kRounds; ++i) {
            rebuilds.insert(clCompileProgram(hProgram, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr));
            bBuilding = true;
            rebuilds.insert(Build(hProgram));
            bBuilding = false;
            // The first attempt to end may have begun before the build was over. The second one
            // began afterwards, so it has seen the built program.
            awaitAttempts(2);
        }
        // Set only after the last wait. The main thread makes attempts until it sees this, so the
        // builder is never left waiting for an attempt that does not come.
        bDone = true;
    });

    // By turns through both entry points that make kernels of a program.
    const auto make = [&](size_t uAttempt) {
        cl_int iError = CL_SUCCESS;
        cl_kernel hKernel = nullptr;
        if (uAttempt % 2)
            iError = clCreateKernelsInProgram(hProgram, 1, &hKernel, nullptr);
        else
            hKernel = clCreateKernel(hProgram, "k", &iError);
        // An attempt has two allowed outcomes: a kernel with success, or no kernel and the error
        // for a program that has no finished build.
        EXPECT_EQ(iError, hKernel ? CL_SUCCESS : CL_INVALID_PROGRAM_EXECUTABLE);
        return hKernel;
    };
    const auto attempted = [&] {
        ++uAttempts;
        uAttempts.notify_all();
    };
    std::vector<cl_int> launches;
    start.arrive_and_wait();
    // The attempt is counted in the loop's step, which continue passes through as well. If refused
    // attempts did not count, the builder could wait forever.
    for (size_t i = 0; !bDone; ++i, attempted()) {
        const cl_kernel hKernel = make(i);
        if (!hKernel)
            continue;
        const cl_kernel hClone = clCloneKernel(hKernel, nullptr);
        for (const cl_kernel hLaunched : {hKernel, hClone}) {
            SetArgs(hLaunched, hOut);
            launches.push_back(Enqueue(hLaunched));
            // Released within the same attempt, because a kernel that stays attached would make
            // every later rebuild be refused.
            clReleaseKernel(hLaunched);
        }
    }
    // The set of rebuild results belongs to the builder thread until this join, and only then may
    // it be read here.
    builder.join();
    // The callback refers to locals of this test while the script is shared by all tests, so it is
    // removed before they go out of scope.
    script.duringCompile = {};
    EXPECT_THAT(rebuilds, IsSubsetOf({CL_SUCCESS, CL_INVALID_OPERATION}));
    // The list must not be empty, for otherwise Each would hold without a single launch.
    EXPECT_THAT(launches, AllOf(Not(IsEmpty()), Each(CL_SUCCESS)));
}

TEST_F(Programs, ILCarriesItsMarkerAndSpecialisationConstants)
{
    // Each entry is the id of a constant and its size in bytes.
    script.specConstants = {{5, 4}, {9, 8}};
    const cl_program hProgram = Own(clCreateProgramWithIL(Context(), kSPIRV.data(), kSPIRV.size(), nullptr));
    // Needs more than 32 bits, so a value cut to four bytes on its way would be noticed.
    const uint64_t uValue = 1ul << 40;
    // First an id that the module lacks, then a known id with the wrong size: constant 5 has 4
    // bytes and is given 8.
    EXPECT_EQ(clSetProgramSpecializationConstant(hProgram, 6, 8, &uValue), CL_INVALID_SPEC_ID);
    EXPECT_EQ(clSetProgramSpecializationConstant(hProgram, 5, 8, &uValue), CL_INVALID_VALUE);
    EXPECT_CL(clSetProgramSpecializationConstant(hProgram, 9, 8, &uValue));
    ASSERT_CL(Build(hProgram, "-w"));
    EXPECT_EQ(script.lastOptions, "-x spirv -w");
    // There is one entry per constant, in the order of the module. Constant 5 was never accepted,
    // so its entry is all zero, id included.
    EXPECT_THAT(script.lastSpecValues, ElementsAre(FieldsAre(0, 0, 0), FieldsAre(9, 1, uValue)));

    // The same module loaded as a binary gets no marker by itself, so it builds only when the
    // caller passes the option.
    const cl_program hUnmarked = FromBinary(kSPIRV);
    EXPECT_EQ(Build(hUnmarked), CL_BUILD_PROGRAM_FAILURE);
    EXPECT_EQ(BuildStatus(hUnmarked), CL_BUILD_ERROR);
    EXPECT_CL(Build(hUnmarked, "-x spirv"));
}

// The front end may apply the values at the link, which the binary cache saves, so they are part of its key.
TEST_F(Programs, CacheTellsSpecialisationValuesApart)
{
    sim::SetHint("EnableKernelBlobCache", 1);
    script.specConstants = {{5, 4}};
    // Returns how many links one build caused: 1 for a cache miss, 0 for a hit. Each call makes a
    // new program, so nothing can be reused from an earlier program object.
    const auto linksOfBuild = [&](std::optional<uint32_t> value) {
        const cl_program hProgram = Own(clCreateProgramWithIL(Context(), kSPIRV.data(), kSPIRV.size(), nullptr));
        if (value) {
            EXPECT_CL(clSetProgramSpecializationConstant(hProgram, 5, sizeof(*value), &*value));
        }
        const uint32_t uBefore = script.uLinks;
        EXPECT_CL(Build(hProgram));
        return script.uLinks - uBefore;
    };
    // A braced list is evaluated from left to right, so the first four builds fill the cache and
    // the last two repeat earlier ones. An unset value and an explicit 0 must have separate
    // entries.
    EXPECT_THAT((std::vector{linksOfBuild(1), linksOfBuild(2), linksOfBuild(std::nullopt), linksOfBuild(0),
                             linksOfBuild(2), linksOfBuild(std::nullopt)}),
                ElementsAre(1, 1, 1, 1, 0, 0));
}

TEST_F(Programs, GlobalDataIsRelocatedAlsoAfterARoundTrip)
{
    // The relocation at byte 4 covers the last two words, which hold the 64-bit offset 4. For a
    // buffer at address B they must read B + 4 once loaded.
    script.globalData = WordBytes({77, 4, 0});
    script.relocations = {4};
    Described().constants = {{GlobalBuffer, 0}, {GlobalBuffer, 1}};
    const cl_program hLoaded = FromBinary(BinaryOf(Built("source")));

    for (const cl_program hProgram : {Program("source"), hLoaded}) {
        // The build must report lack of resources whatever error the service returns. Every call
        // fails until StopFailing, after which the same program must build.
        sim::FailCall("ZOLSRVSubAllocDeviceMemMIW", 1, sim::kEveryCall, ZOLSRV_ERROR_INVALID_PARAMS);
        EXPECT_EQ(Build(hProgram), CL_OUT_OF_RESOURCES);
        EXPECT_EQ(BuildStatus(hProgram), CL_BUILD_ERROR);
        sim::StopFailing();

        ASSERT_CL(Build(hProgram));
        // The two constants are the high and the low half of the buffer's address, in this order.
        const std::vector<uint32_t> halves = Constants(NewKernel(hProgram));
        const uint64_t uBuffer = Address(halves[0], halves[1]);
        EXPECT_EQ(sim::ReadDevice<uint32_t>(uBuffer), 77u);
        EXPECT_EQ(sim::ReadDevice<uint64_t>(uBuffer + 4), uBuffer + 4);
    }
}

class Binaries : public ScriptedTest {
protected:
    // Uses every list of the format.
    Binaries()
    {
        // The eight bytes are just enough for the 64-bit address that the relocation at offset 0
        // stands for.
        script.globalData = "12345678";
        script.relocations = {0};
        Described() = {.furtherArgs = {ValueArg(4, 2), OpaqueArg(OCL_KernelArgKind::Sampler)},
                       .constants = {{Argument, 1, 1},
                                     {SamplerState, 0},
                                     {SpilledConstantBuffer, 0, 1},
                                     {TempSpillAddress, 0x1111, 0x2222},
                                     {DeviceEnqueue, 0, 3, 1},
                                     {Ignored}},
                       .samplers = {2},
                       .spilledConstants = {"spilled"},
                       .printfFormats = {"%s", ""}};
    }

    void ExpectRejected(const std::string& binary)
    {
        // Both start as 0, which is CL_SUCCESS, so a status that the call leaves unwritten fails
        // the check.
        cl_int iError = 0, iStatus = 0;
        EXPECT_EQ(FromBinary(binary, &iError, &iStatus), nullptr);
        EXPECT_EQ(iError, CL_INVALID_BINARY);
        EXPECT_EQ(iStatus, CL_INVALID_BINARY);
    }
};

TEST_F(Binaries, SurviveTheReaderUnchanged)
{
    const cl_program hBuilt = Built("source");
    const std::string binary = BinaryOf(hBuilt);
    // Compares with fixed words, since a mistake made alike by writer and reader would pass the
    // comparisons below. The two values of TempSpillAddress are stored in reverse, those of
    // DeviceEnqueue in their given order.
    EXPECT_THAT(binary, HasSubstr(WordBytes({7, 0x2222, 0x1111, 11, 0, 3, 1, 0})));

    const OCL_CompiledKernel& a = *getComputeKernel(hBuilt, 0);
    // The kernels of a loaded binary can be inspected without building the program first.
    const OCL_CompiledKernel& b = *getComputeKernel(FromBinary(binary), 0);
    EXPECT_TRUE(std::ranges::equal(std::as_bytes(a.Constants()), std::as_bytes(b.Constants())));
    EXPECT_TRUE(std::ranges::equal(a.sHw.Code(), b.sHw.Code()));
    EXPECT_THAT(std::vector(b.PrintfFormats().begin(), b.PrintfFormats().end()), ElementsAre(StrEq("%s"), StrEq("")));
    EXPECT_STREQ(b.psArgs[2].pszName, "arg2");
    EXPECT_STREQ(b.pszIntermediateText, "");
}

TEST_F(Binaries, EveryTruncationIsRejected)
{
    const std::string binary = BinaryOf(Built("source"));
    // Starts at 1 because OpenCL treats a length of zero as an invalid value and not as an invalid
    // binary. The loop ends at the first failure, so one fault does not produce a report per byte.
    for (size_t uSize = 1; uSize < binary.size() && !HasFailure(); ++uSize) {
        ExpectRejected(binary.substr(0, uSize));
        sim::TakeMessages();
    }
}

// Whatever the reader makes of it, it must stay inside the binary and its own blocks.
TEST_F(Binaries, DamageToAnyRecordByteIsSurvived)
{
    const cl_program hBuilt = Built("source");
    const std::string binary = BinaryOf(hBuilt);
    // The literal is split because the hex escape would otherwise take the E as a further digit.
    const size_t uCodeAt = binary.find("\x7F"
                                       "ELF");
    const size_t uCodeEnd = uCodeAt + getComputeKernel(hBuilt, 0)->sHw.uCodeSize - 16;
    // Jumps over the code except for its first and last 16 bytes or so: with code at 100 and a
    // size of 400, i goes from 99 to 484.
    for (size_t i = 0; i < binary.size(); i = i + 1 == uCodeAt ? uCodeEnd : i + 1) {
        std::string damaged = binary;
        damaged[i] = static_cast<char>(~damaged[i]);
        cl_int iError = 0;
        FromBinary(damaged, &iError);
        // Damage in the first 20 bytes must always be noticed. Further on a changed byte may still
        // form a valid binary, so success is allowed there too.
        EXPECT_THAT(iError, i < 20 ? AnyOfArray({CL_INVALID_BINARY}) : AnyOfArray({CL_INVALID_BINARY, CL_SUCCESS}))
            << i;
    }
}

TEST_F(Binaries, IndicesOutsideTheirTablesAreRejected)
{
    const scripted::Script sound = script;
    // Each entry breaks one index. The kernel has arguments 0 to 2, one sampler, one spilled
    // constant and one kernel to enqueue, so most indices are just one too high; the sampler entry
    // 1 names an existing argument that is a plain value.
    const std::function<void()> kDamage[] = {
        [&] {
            Described().constants = {{Argument, 3, 0}};
        },
        [&] {
            Described().constants = {{Argument, 1, 2}};
        },
        [&] {
            Described().constants = {{ImageProperty, 3, 0}};
        },
        [&] {
            Described().constants = {{SamplerState, 1}};
        },
        [&] {
            Described().constants = {{SpilledConstantBuffer, 1, 0}};
        },
        [&] {
            Described().constants = {{DeviceEnqueue, 1, 0}};
        },
        [&] { Described().samplers = {1}; },
        [&] { Described().samplers = {3}; },
    };
    for (const auto& damage : kDamage) {
        SCOPED_TRACE(&damage - kDamage);
        // script is a reference to the shared script, so this assignment undoes the damage of the
        // round before.
        script = sound;
        damage();
        ExpectRejected(BinaryOf(Built("source")));
    }

    script = sound;
    std::string binary = BinaryOf(Built("source"));
    ExpectRejected(binary.replace(binary.size() - 4, 4, WordBytes({5})));
}

TEST_F(Programs, CacheSavesTheLinkAndADamagedEntryIsAMiss)
{
    sim::SetHint("EnableKernelBlobCache", 1);
    Built("source");
    // Taken while the first build's entry is the only one, since the order of a directory iterator
    // is unspecified.
    const std::filesystem::path file = *std::filesystem::directory_iterator(".shaders");
    EXPECT_EQ(VariantOfLaunch(NewKernel(Built("source"))), 0u);
    EXPECT_EQ(script.uLinks, 1u);
    // Other options and another source each need a link of their own, which brings the count from
    // 1 to 3.
    Built("source", "-w");
    Built("other source");
    EXPECT_EQ(script.uLinks, 3u);

    std::string contents = ReadFile(file);
    contents[contents.size() / 2] ^= 1;
    std::ofstream(file) << contents;
    // With the link failing, a build that still used the damaged entry would succeed and so be
    // told apart from a miss.
    script.eLinkResult = OCL_CompilerResult::BadProgram;
    EXPECT_EQ(Build(Program("source")), CL_BUILD_PROGRAM_FAILURE);
    EXPECT_TRUE(WasLogged("Binary checksum invalid"));
    EXPECT_EQ(std::filesystem::file_size(file), 28u) << "the marker";
}

TEST_F(Programs, AnalysisFileIsWellFormedXML)
{
    sim::SetHint("DumpShaderAnalysis", 1);
    script.kernels.push_back({.name = "second"});
    constexpr uint32_t kNop = 0x10000;
    // The module has 12 words, or 48 bytes, and 36 more bring it to 192. As a multiple of 3 that
    // encodes to 256 base64 characters without padding.
    std::string padded = kSPIRV;
    while (padded.size() < 192)
        padded += WordBytes({kNop});
    std::ofstream("module.spv") << padded;
    const auto buildAll = [&] {
        // The source contains the sequence that ends a CDATA section, and the options contain
        // quotes and markup characters, so text written without care would break the file.
        Kernel(Built("a[b[i]]>0 && c<d", "-DS=\"<&>\""), "second");
        Build(clCreateProgramWithIL(Context(), padded.data(), padded.size(), nullptr));
        script.eCompileResult = OCL_CompilerResult::BadProgram;
        Build(Program("bad"));
    };
    // The closing tag is written when the process exits.
    ASSERT_EXIT((buildAll(), std::exit(0)), ExitedWithCode(0), "");

    // The path is put in single quotes for the shell, so it must not contain one itself. xmllint
    // parses the whole file, so each query also checks that it is well formed.
    const auto query = [](const std::string& path) {
        EXPECT_EQ(std::system(("xmllint --xpath '" + path + "' OpenCLShaderAnalysis.xml > answer").c_str()), 0);
        return ReadFile("answer");
    };
    // The program whose compile failed is counted too.
    EXPECT_EQ(query("count(//program)"), "3\n");
    EXPECT_EQ(query("string(//program/@options)"), "-DS=\"<&>\"\n");
    EXPECT_THAT(query("string(//program)"), HasSubstr("a[b[i]]>0 && c<d"));
    ASSERT_EQ(std::system("base64 -w0 module.spv > module.txt"), 0);
    EXPECT_THAT(query("string(//program[2])"), HasSubstr("\n" + ReadFile("module.txt") + "\n\n"));
    // In XPath a comparison with a node set holds as soon as one of its nodes matches.
    EXPECT_EQ(query("//kernel/@kernel_id = //program[1]/shader[2]/@id and //kernel/@kernel_id = //program[1]/id + 2"),
              "true\n");
}

TEST_F(Programs, UnwritableAnalysisFileOnlySkipsTheRecord)
{
    sim::SetHint("DumpShaderAnalysis", 1);
    Context();
    std::filesystem::remove("OpenCLShaderAnalysis.xml");
    // A directory of that name makes opening the file for writing fail, whatever the rights of the
    // user. The build and the launch must still work.
    std::filesystem::create_directory("OpenCLShaderAnalysis.xml");
    EXPECT_EQ(VariantOfLaunch(NewKernel()), 0u);
    EXPECT_TRUE(WasLogged("Unable to open analysis file"));
}
