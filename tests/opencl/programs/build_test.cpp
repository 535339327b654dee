// The ways from source to a kernel, and what a build says when there is none.
#include "common/services/scope_guard.h"
#include "tests/opencl/programs/program_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <numeric>
#include <optional>
#include <set>

using namespace testing;

namespace {

// Sums each work-group's scaled values through local memory.
const std::string kHelper = "int scaled(int value, int factor) { return value * factor + OFFSET; }\n";
// A tree reduction over eight work-items. With step 4, items 0 to 3 add the values of items 4 to
// 7; steps 2 and 1 follow, until partial[0] holds the sum. The barrier opens each round because an
// item reads what another wrote in the round before. OFFSET has to come from the build options, as
// the helper that uses it has no default.
const std::string kReduction = R"(
    kernel void k(global int* restrict sums, global const int* restrict values, int factor)
    {
        local int partial[8];
        const int id = get_local_id(0);
        partial[id] = scaled(values[get_global_id(0)], factor);
        for (int step = 4; step != 0; step /= 2) {
            barrier(CLK_LOCAL_MEM_FENCE);
            if (id < step)
                partial[id] += partial[id + step];
        }
        if (id == 0)
            sums[get_group_id(0)] = partial[0];
    })";

// Runs the reduction and checks its sums, reads a program's binary type and links programs. The
// suites for macros and SPIR-V derive from it to share these helpers.
class Builds : public ProgramTest {
protected:
    // Launches the reduction over the values 0 to 15 in two groups of eight. It expects a program
    // built with OFFSET 1 and no other, since the offset is part of the sums.
    void ExpectSums(cl_kernel hKernel, cl_int iFactor)
    {
        std::vector<cl_int> values(16);
        std::iota(values.begin(), values.end(), 0);
        const cl_mem hSums = NewBuffer(std::vector<cl_int>(2));
        SetArgs(hKernel, hSums, NewBuffer(values), iFactor);
        ASSERT_CL(Enqueue(hKernel, {16}, {8}));
        // The groups sum 0 to 7, which is 28, and 8 to 15, which is 92. Each of the eight items
        // adds OFFSET once, hence the 8: factor 3 gives 92 and 284.
        EXPECT_THAT(Read<cl_int>(hSums), ElementsAre(28 * iFactor + 8, 92 * iFactor + 8));
    }

    cl_program_binary_type BinaryType(cl_program hProgram)
    {
        cl_program_binary_type uType = 0;
        EXPECT_CL(clGetProgramBuildInfo(hProgram, Device(), CL_PROGRAM_BINARY_TYPE, sizeof(uType), &uType, nullptr));
        return uType;
    }

    // Links for the context's devices and checks the error code against iExpected. The result can
    // be null, as it is for refused inputs, or a program whose link failed and whose log can still
    // be read.
    cl_program Link(std::vector<cl_program> inputs, const char* pszOptions, cl_int iExpected = CL_SUCCESS)
    {
        // 1 is no OpenCL error code, so a link that does not write its code fails the comparison,
        // whatever was expected.
        cl_int iError = 1;
        const cl_program hProgram =
            clLinkProgram(Context(), 0, nullptr, pszOptions, inputs.size(), inputs.data(), nullptr, nullptr, &iError);
        EXPECT_EQ(iError, iExpected);
        return Own(hProgram);
    }
};

// A store replaces the file, so equal stamps mean that nothing was stored.
std::map<std::string, std::filesystem::file_time_type> CacheFiles()
{
    // Maps each file's path to its time of last write. Comparing two such maps shows entries that
    // were added, removed or written again.
    std::map<std::string, std::filesystem::file_time_type> files;
    for (const auto& entry : std::filesystem::directory_iterator(".shaders"))
        files[entry.path()] = entry.last_write_time();
    return files;
}

} // namespace

TEST_F(Builds, SourceAndItsBinaryAgree)
{
    // The front end must not depend on seeing its children's exit status.
    std::signal(SIGCHLD, SIG_IGN);
    const cl_program hSource = Built(kHelper + kReduction, "-D OFFSET=1");
    const std::string binary = BinaryOf(hSource);
    // Back to the default before anything is launched, since the disposition of a signal belongs
    // to the whole process and would outlast this test.
    std::signal(SIGCHLD, SIG_DFL);
    ExpectSums(Kernel(hSource), 3);

    // The binary gets no -D option: the offset is already compiled in, so the same sums must come
    // out.
    const cl_program hLoaded = FromBinary(binary);
    ASSERT_CL(Build(hLoaded));
    ExpectSums(Kernel(hLoaded), 3);
}

TEST_F(Builds, CompileAndLinkThroughAHeaderALibraryAndABinary)
{
    const cl_program hHelper = Program(kHelper);
    // The include name must match pszHeaderName exactly, as the compile finds the header through
    // that name and not through a file.
    const cl_program hMain = Program("#include \"inc/scaled.h\"\n" + kReduction);
    const cl_program hHeader = Program("int scaled(int value, int factor);");
    const char* pszHeaderName = "inc/scaled.h";
    // OFFSET is defined for the helper alone, because the main source sees only the declaration of
    // scaled().
    ASSERT_CL(clCompileProgram(hHelper, 0, nullptr, "-DOFFSET=1", 0, nullptr, nullptr, nullptr, nullptr));
    ASSERT_CL(clCompileProgram(hMain, 0, nullptr, nullptr, 1, &hHeader, &pszHeaderName, nullptr, nullptr));

    // One link takes two kinds of input: an object that went through its binary, and a library
    // made from the other object. With factor 5 the sums are 148 and 468.
    const cl_program hLinked = Link({FromBinary(BinaryOf(hMain)), Link({hHelper}, "-create-library")}, nullptr);
    ExpectSums(Kernel(hLinked), 5);
    // The refused build must leave the linked executable as it was, so a new kernel still runs
    // afterwards, now with factor 6 for sums of 176 and 560.
    EXPECT_EQ(Build(hLinked), CL_INVALID_OPERATION);
    ExpectSums(Kernel(hLinked), 6);

    // The main object alone has a declaration of scaled() but no body. This link fails as a link,
    // so it still yields a program, and its log names the symbol.
    EXPECT_THAT(BuildText(Link({hMain}, nullptr, CL_LINK_PROGRAM_FAILURE), CL_PROGRAM_BUILD_LOG),
                HasSubstr("'scaled'"));
    // The header was handed to a compile but never compiled itself, so it holds no object to link.
    // That is an error of the call and not a failed link.
    Link({hHeader}, nullptr, CL_INVALID_OPERATION);
}

// A build of a compiled object's binary or a library's links it into an executable; only objects and libraries are
// linked, and only source and IL are compiled. The binary type follows each step.
TEST_F(Builds, ObjectsAndLibrariesFromBinariesBuildIntoExecutablesAndOnlyTheyLink)
{
    const cl_program hObject = Program(kHelper + kReduction);
    EXPECT_EQ(BinaryType(hObject), CL_PROGRAM_BINARY_TYPE_NONE);
    ASSERT_CL(clCompileProgram(hObject, 0, nullptr, "-DOFFSET=1", 0, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(BinaryType(hObject), CL_PROGRAM_BINARY_TYPE_COMPILED_OBJECT);
    const cl_program hLibrary = Link({hObject}, "-create-library");
    // A library of this kind accepts optimisation options again when it is linked, which the link
    // with -cl-fast-relaxed-math below makes use of.
    const cl_program hOpenLibrary = Link({hObject}, "-create-library -enable-link-options");
    const cl_program hExecutable = Link({hObject}, nullptr);
    EXPECT_EQ(BinaryType(hLibrary), CL_PROGRAM_BINARY_TYPE_LIBRARY);
    EXPECT_EQ(BinaryType(hOpenLibrary), CL_PROGRAM_BINARY_TYPE_LIBRARY);
    EXPECT_EQ(BinaryType(hExecutable), CL_PROGRAM_BINARY_TYPE_EXECUTABLE);
    ExpectSums(Kernel(Link({FromBinary(BinaryOf(hOpenLibrary))}, "-cl-fast-relaxed-math")), 4);
    // A library can go into another library, and the result is again a library rather than an
    // executable.
    EXPECT_EQ(BinaryType(Link({FromBinary(BinaryOf(hLibrary))}, "-create-library")), CL_PROGRAM_BINARY_TYPE_LIBRARY);

    // Each input goes through its binary twice: first as an object or library that a build turns
    // into an executable, then as that executable, which a build takes as it is.
    for (const cl_program hInput : {hObject, hLibrary, hOpenLibrary}) {
        const cl_program_binary_type uType = BinaryType(hInput);
        SCOPED_TRACE(uType);
        const cl_program hLoaded = FromBinary(BinaryOf(hInput));
        EXPECT_EQ(BinaryType(hLoaded), uType);
        // There is no source in the binary to compile. The refusal must not disturb the loaded
        // object, so its type is checked again before the build that needs it.
        EXPECT_EQ(clCompileProgram(hLoaded, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
                  CL_INVALID_OPERATION);
        EXPECT_EQ(BinaryType(hLoaded), uType);
        ASSERT_CL(Build(hLoaded)) << BuildText(hLoaded, CL_PROGRAM_BUILD_LOG);
        EXPECT_EQ(BuildStatus(hLoaded), CL_BUILD_SUCCESS);
        EXPECT_EQ(BinaryType(hLoaded), CL_PROGRAM_BINARY_TYPE_EXECUTABLE);
        ExpectSums(Kernel(hLoaded), 2);
        const cl_program hReloaded = FromBinary(BinaryOf(hLoaded));
        EXPECT_EQ(BinaryType(hReloaded), CL_PROGRAM_BINARY_TYPE_EXECUTABLE);
        ASSERT_CL(Build(hReloaded));
        ExpectSums(Kernel(hReloaded), 3);
    }

    // A failed compile of a binary leaves its build as it was.
    const cl_program hBuilt = Built(kHelper + kReduction, "-DOFFSET=1");
    // Unlike the programs in the loop above, this one is already an executable with a finished
    // build when the compile is refused, and both its status and its kernels must survive that.
    const cl_program hLoadedExecutable = FromBinary(BinaryOf(hExecutable));
    ASSERT_CL(Build(hLoadedExecutable));
    EXPECT_EQ(clCompileProgram(hLoadedExecutable, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
              CL_INVALID_OPERATION);
    EXPECT_EQ(BuildStatus(hLoadedExecutable), CL_BUILD_SUCCESS);
    ExpectSums(Kernel(hLoadedExecutable), 5);
    // Four ways to an executable: linked, loaded and built, loaded but not yet built, and built
    // from source. None of them may be an input of a link.
    for (const cl_program hInput : {hExecutable, hLoadedExecutable, FromBinary(BinaryOf(hExecutable)), hBuilt}) {
        // Drops the messages of earlier steps, so that those found below come from the two links
        // of this turn.
        sim::TakeMessages();
        EXPECT_EQ(Link({hInput}, nullptr, CL_INVALID_OPERATION), nullptr);
        // The executable now stands second, after a good object. The message must count from zero
        // and name input 1, whereas the link before it names input 0.
        EXPECT_EQ(Link({hObject, hInput}, "-create-library", CL_INVALID_OPERATION), nullptr);
        EXPECT_THAT(sim::TakeMessages(),
                    IsSupersetOf({HasSubstr("Input 0 of a link"), HasSubstr("Input 1 of a link")}));
        EXPECT_EQ(BinaryType(hInput), CL_PROGRAM_BINARY_TYPE_EXECUTABLE);
    }
}

// The first process is a forked child that fills the cache; the second is the test itself, which
// must then get everything from the files. That nothing is stored the second time is the proof
// that it was found.
TEST_F(Builds, SecondProcessFindsProgramAndVariantsInTheCache)
{
    // Set before the fork, so that the child and this process work under the same hints and their
    // entries can match.
    for (const char* pszHint : {"EnableKernelBlobCache", "EnableRecompile", "ImmediateRecompile"})
        sim::SetHint(pszHint, 1);
    // Launches one kernel with three factors in turn. A variant made for one factor would give
    // wrong sums for the others, so the sums check the choice of variant as well as the build.
    const auto buildAndRun = [&] {
        const cl_kernel hKernel = Kernel(Built(kHelper + kReduction, "-DOFFSET=1"));
        ExpectSums(hKernel, 3);
        ExpectSums(hKernel, 4);
        ExpectSums(hKernel, 5);
    };

    // This process has not started the driver yet, so it can still fork.
    ASSERT_EXIT((buildAndRun(), std::_Exit(HasFailure())), ExitedWithCode(0), "");
    // Taken after the child has exited, so the files are complete and this process has not yet
    // written any of its own.
    const auto stored = CacheFiles();
    EXPECT_EQ(stored.size(), 4u) << "the program, a variant with the factor, one without, and their list";
    buildAndRun();
    // Equal maps mean the same paths with the same write times, so this process neither added an
    // entry nor replaced one.
    EXPECT_EQ(CacheFiles(), stored);
}

// Kernels are native code, so an entry that anybody but this user could have written must not run.
TEST_F(Builds, CacheRunsNoKernelThatOthersCouldHavePlanted)
{
    namespace fs = std::filesystem;
    sim::SetHint("EnableKernelBlobCache", 1);
    // With this mask new files and folders may be writable by the group. The modes checked below
    // must therefore come from the cache itself and not from a strict mask of the user who runs
    // the test.
    const mode_t uUmask = umask(002);
    const ScopeGuard restoreUmask([&] { umask(uUmask); });
    // Builds from source or takes the cache's entry, whichever the cache allows, and the output
    // tells which: 1000 to 1003 is this source, and 7777 is the planted kernel.
    const auto run = [&] {
        const cl_mem hOut = NewBuffer(std::vector<cl_int>(4));
        const cl_kernel hKernel =
            Kernel(Built("kernel void k(global int* out) { out[get_global_id(0)] = 1000 + get_global_id(0); }"));
        SetArgs(hKernel, hOut);
        EXPECT_CL(Enqueue(hKernel, {4}));
        return Read<cl_int>(hOut);
    };

    // Building is enough to store an entry, so this kernel is never launched. Its entry must be
    // the only file at this point, because the next line takes the first one found.
    Built("kernel void k(global int* out) { out[get_global_id(0)] = 7777; }");
    const fs::path plantedEntry = CacheFiles().begin()->first;
    EXPECT_THAT(run(), ElementsAre(1000, 1001, 1002, 1003));
    // With two files, removing the known path leaves the entry that run() has just stored.
    auto files = CacheFiles();
    ASSERT_EQ(files.size(), 2u);
    files.erase(plantedEntry);
    const fs::path entry = files.begin()->first;
    EXPECT_EQ(fs::status(".shaders").permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(entry).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // The other program's payload under this program's key, as a member of the group could write it.
    std::string planted = ReadFile(plantedEntry);
    // The eight bytes at offset 16 are replaced by those of the real entry, and the rest stays as
    // the other program's. The length does not change, so the file is still well formed.
    planted.replace(16, sizeof(uint64_t), ReadFile(entry).substr(16, sizeof(uint64_t)));
    // Puts the file back to a known state for each case, with the mode set last because the stream
    // creates it under the mask above.
    const auto plant = [&](const fs::path& path, fs::perms perms) {
        // Removed first, not overwritten: after the case with the link, opening the path would
        // write through the link into its target, and a file given to another user would keep that
        // owner.
        fs::remove(path);
        std::ofstream(path, std::ios::binary) << planted;
        fs::permissions(path, perms);
    };
    constexpr fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;
    constexpr uid_t kOtherUser = 65534;
    // Each case starts from a fresh plant with owner-only access and then changes one thing. The
    // first changes nothing and must run the planted kernel, which shows that the refusals of the
    // others are due to their change and not to a malformed file.
    const struct {
        const char* pszCase;
        std::function<void()> change; // after the plant
        bool bRuns;
    } kCases[] = {
        {"an entry that only this user can change", [] {}, true},
        {"an entry that the group can change",
         [&] { fs::permissions(entry, fs::perms::group_write, fs::perm_options::add); }, false},
        {"an entry that anybody can change",
         [&] { fs::permissions(entry, fs::perms::others_write, fs::perm_options::add); }, false},
        {"a link to an entry",
         [&] {
             // The target is a good entry with the right owner and mode, so it is the link alone
             // that must be refused.
             plant("elsewhere.blob", kOwnerOnly);
             fs::remove(entry);
             fs::create_symlink(fs::absolute("elsewhere.blob"), entry);
         },
         false},
        {"a folder that the group can change",
         [] { fs::permissions(".shaders", fs::perms::group_all, fs::perm_options::add); }, false},
        {"an entry of another user", [&] { ASSERT_EQ(chown(entry.c_str(), kOtherUser, kOtherUser), 0); }, false},
        {"a folder of another user", [] { ASSERT_EQ(chown(".shaders", kOtherUser, kOtherUser), 0); }, false},
    };
    // The end of a case's name decides whether it needs root, so the two cases that call chown
    // must keep that wording.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszCase);
        // Only root can give a file away.
        if (std::string_view(c.pszCase).ends_with("another user") && geteuid() != 0)
            continue;
        plant(entry, kOwnerOnly);
        c.change();
        // Clears what the plant and the change may have left behind, so the count below covers
        // this run alone.
        sim::TakeMessages();
        if (c.bRuns)
            EXPECT_THAT(run(), Each(7777));
        else
            EXPECT_THAT(run(), ElementsAre(1000, 1001, 1002, 1003));
        // A refusal is reported exactly once in a run and not for each file or launch; an accepted
        // entry brings no such message.
        EXPECT_THAT(sim::TakeMessages(), Contains(HasSubstr("the cache is not used")).Times(c.bRuns ? 0 : 1));
        // The folder is not planted anew like the entry, so its mode and owner are restored here,
        // or the next case would be refused for the wrong reason.
        fs::permissions(".shaders", fs::perms::owner_all);
        ASSERT_EQ(chown(".shaders", geteuid(), getegid()), 0);
    }
}

TEST_F(Builds, FailureLeavesALogThatNamesTheCause)
{
    // Each row gives a source, its options, the code that the build must return and a part of the
    // log. The options rows have a correct kernel, so that only the options can be at fault.
    const struct {
        const char* pszSource;
        const char* pszOptions;
        cl_int iError;
        const char* pszInLog;
    } kCases[] = {
        {"kernel void k() { missing = 1; }", "", CL_BUILD_PROGRAM_FAILURE, "undeclared identifier 'missing'"},
        {"kernel void k() {}", "-Xclang -load", CL_INVALID_BUILD_OPTIONS, "-Xclang"},
        {"kernel void k() {}", "-I @options", CL_INVALID_BUILD_OPTIONS, "@options"},
        {"kernel void k(queue_t q) {}", "-cl-std=CL3.0", CL_BUILD_PROGRAM_FAILURE, "device queues"},
        {"\x03\x02\x23\x07", "", CL_BUILD_PROGRAM_FAILURE, "SPIR-V"},
        {R"(kernel void k() { printf("%s", "cut" + 1); })", "", CL_BUILD_PROGRAM_FAILURE, "only literal strings"},
        {R"(kernel void k() { printf("%%[%-*d]", 300, 5); })", "", CL_BUILD_PROGRAM_FAILURE, "no '*'"},
        {R"(kernel void k() { printf("%.*f", 300, 5.f); })", "", CL_BUILD_PROGRAM_FAILURE, "no '*'"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszSource);
        const cl_program hProgram = Program(c.pszSource);
        EXPECT_EQ(Build(hProgram, c.pszOptions), c.iError);
        // The status is an error even where the options were refused before anything was compiled,
        // and the log must then name the option.
        EXPECT_EQ(BuildStatus(hProgram), CL_BUILD_ERROR);
        EXPECT_THAT(BuildText(hProgram, CL_PROGRAM_BUILD_LOG), HasSubstr(c.pszInLog));
    }
}

// Such a program is legal; it only has nothing to launch.
TEST_F(Builds, ProgramWithoutKernelsBuildsAndSaysSoInEveryAnswer)
{
    const auto kernelCount = [](cl_program hProgram) {
        size_t uKernels = 1;
        EXPECT_CL(clGetProgramInfo(hProgram, CL_PROGRAM_NUM_KERNELS, sizeof(uKernels), &uKernels, nullptr));
        return uKernels;
    };
    for (const char* pszSource : {"", " ", "/* only a comment */", "int no_kernel() { return 0; }"}) {
        SCOPED_TRACE(pszSource);
        // With a callback the build may return before it is done, without one it may not, so each
        // source is built both ways.
        for (const bool bNotify : {false, true}) {
            std::atomic<int> iNotified = 0;
            // The callback has no captures, so the unary plus below can turn it into a plain
            // function pointer, the common type that the conditional with nullptr needs. The
            // counter travels through the user data instead.
            const auto notify = [](cl_program, void* pvNotified) { ++*static_cast<std::atomic<int>*>(pvNotified); };
            const cl_program hProgram = Program(pszSource);
            EXPECT_CL(clBuildProgram(hProgram, 0, nullptr, nullptr, bNotify ? +notify : nullptr,
                                     bNotify ? &iNotified : nullptr));
            // Waits for the callback before anything is asked of the program, and before iNotified
            // goes out of scope while the callback could still write to it. Without a callback the
            // count is 0 at once.
            EXPECT_TRUE(Eventually([&] { return iNotified == int{bNotify}; }));
            EXPECT_EQ(BuildStatus(hProgram), CL_BUILD_SUCCESS);

            EXPECT_EQ(kernelCount(hProgram), 0u);
            // Starts at 1, so that an answer of 0 has to be written by the call.
            cl_uint uCreated = 1;
            EXPECT_CL(clCreateKernelsInProgram(hProgram, 0, nullptr, &uCreated));
            EXPECT_EQ(uCreated, 0u);
            cl_int iError = CL_SUCCESS;
            // In the last source this is the name of an ordinary function. It must be unknown as a
            // kernel, just as in the sources that do not contain it.
            EXPECT_EQ(clCreateKernel(hProgram, "no_kernel", &iError), nullptr);
            EXPECT_EQ(iError, CL_INVALID_KERNEL_NAME);
        }
    }

    // The same holds on the way through compile and link, where the empty object becomes an
    // executable with no kernels.
    const cl_program hObject = Program("");
    ASSERT_CL(clCompileProgram(hObject, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(kernelCount(Link({hObject}, nullptr)), 0u);
}

// Each name that the device reports has its macro in kernels, and a name that it does not report has none.
class Macros : public Builds {
protected:
    // Puts one preprocessor check per name in front of an empty kernel and builds it once. A name
    // that breaks the rule stops the build with an #error that carries the name, so the log lists
    // the culprits. The names in absent must have no macro.
    void ExpectExactly(const char* pszOptions, const std::vector<std::string>& absent)
    {
        std::string source;
        const auto require = [&](const std::string& name, bool bDefined) {
            // For a required name such as cl_khr_fp16 this gives "#ifndef cl_khr_fp16", "#error
            // cl_khr_fp16" and "#endif"; for one that must be absent the first line is "#ifdef".
            source += std::string(bDefined ? "#ifndef " : "#ifdef ") + name + "\n#error " + name + "\n#endif\n";
        };
        std::istringstream extensions(DeviceText(CL_DEVICE_EXTENSIONS));
        for (std::string name; extensions >> name;)
            require(name, true);
        // Features belong to OpenCL C 3.0, except those that come with an extension.
        const std::set<std::string> ofExtensions = {"__opencl_c_integer_dot_product_input_4x8bit",
                                                    "__opencl_c_integer_dot_product_input_4x8bit_packed"};
        // A feature must be defined or must be absent, never left open: without CL3.0 in the
        // options, those not listed in ofExtensions are required to have no macro.
        for (const cl_name_version& sFeature : Features()) {
            require(sFeature.name, std::string_view(pszOptions).find("CL3.0") != std::string_view::npos ||
                                       ofExtensions.contains(sFeature.name));
        }
        for (const std::string& name : absent)
            require(name, false);
        const cl_program hProgram = Program(source + "kernel void k() {}");
        EXPECT_CL(Build(hProgram, pszOptions)) << BuildText(hProgram, CL_PROGRAM_BUILD_LOG);
    }

    std::string DeviceText(cl_device_info uName)
    {
        // The buffer of 16384 bytes starts as zeros, and the return through c_str() cuts it at the
        // first of them, so the unused tail does not become part of the text.
        std::string text(1 << 14, '\0');
        EXPECT_CL(clGetDeviceInfo(Device(), uName, text.size(), text.data(), nullptr));
        return text.c_str();
    }

    std::vector<cl_name_version> Features()
    {
        // Asks for the size first and then for the data. The size is in bytes, so it is divided by
        // the size of an entry to get the count.
        size_t uSize = 0;
        EXPECT_CL(clGetDeviceInfo(Device(), CL_DEVICE_OPENCL_C_FEATURES, 0, nullptr, &uSize));
        std::vector<cl_name_version> features(uSize / sizeof(cl_name_version));
        EXPECT_CL(clGetDeviceInfo(Device(), CL_DEVICE_OPENCL_C_FEATURES, uSize, features.data(), nullptr));
        return features;
    }
};

TEST_F(Macros, AreThoseOfWhatTheDeviceReports)
{
    // None of these may be reported either; a name that the device did report would be both
    // required and forbidden, and the build would fail.
    const std::vector<std::string> absent = {"cl_khr_fp64",          "cl_khr_extended_bit_ops",
                                             "cl_ext_float_atomics", "cl_khr_gl_msaa_sharing",
                                             "__opencl_c_fp64",      "__opencl_c_ext_fp32_global_atomic_add"};
    EXPECT_THAT(DeviceText(CL_DEVICE_EXTENSIONS),
                AllOf(HasSubstr("cl_khr_mipmap_image"), HasSubstr("cl_khr_subgroup_rotate")));
    ExpectExactly("-cl-std=CL3.0", absent);
    // Without a version the extension macros must still be there, while the features of OpenCL C
    // 3.0 must not.
    ExpectExactly("", absent);
}

TEST_F(Macros, FollowTheDeviceIntoDoublePrecision)
{
    // The hint comes before the first question to the device, whose list of extensions depends on
    // it. cl_khr_fp64 is then required through that list, so it is gone from the absent names.
    sim::SetHint("OCLEnableSupportFP64", 1);
    EXPECT_THAT(DeviceText(CL_DEVICE_EXTENSIONS), HasSubstr("cl_khr_fp64"));
    ExpectExactly("-cl-std=CL3.0", {"cl_khr_extended_bit_ops"});
}

// A kernel that asks for an extension by its macro finds all of its functions, at every version of OpenCL C that the
// device takes. Each use is a kernel named for its extension, whose own name is a macro.
class ExtensionFunctions : public Macros, public WithParamInterface<bool> {};

TEST_P(ExtensionFunctions, AreThereAtEveryVersionOfOpenCLC)
{
    sim::SetHint("OCLEnableSupportFP64", GetParam());
    // Each use is written as KERNEL followed by its parameters and body. KERNEL is a macro without
    // parameters, so it expands to the kernel's head and the parenthesis after it stays ordinary
    // text.
    const std::pair<std::string, std::string> kUses[] = {
        {"cl_khr_fp16",
         "#pragma OPENCL EXTENSION cl_khr_fp16 : enable\n"
         "KERNEL(global half* h) { h[0] = sqrt(h[1]) + fma(h[2], h[3], h[4]) + convert_half_rte(1.5f); }"},
        {"cl_khr_fp64",
         "#pragma OPENCL EXTENSION cl_khr_fp64 : enable\n"
         "KERNEL(global double* d) { d[0] = sqrt(d[1]) + fma(d[2], d[3], 1.0) + convert_double(d[0] > 0); }"},
        {"cles_khr_int64", "KERNEL(global long* l) { l[0] = mul_hi(l[1], l[2]) + abs(l[3]) + clz(l[4]); }"},
        {"cl_khr_depth_images", "KERNEL(read_only image2d_depth_t i, sampler_t s, global float* f)"
                                "{ f[0] = read_imagef(i, s, (int2)(0, 0)) + get_image_width(i); }"},
        {"cl_khr_mipmap_image", "KERNEL(read_only image2d_t i, sampler_t s, global float4* f)"
                                "{ f[0] = read_imagef(i, s, (float2)(0, 0), 1.0f) + get_image_num_mip_levels(i); }"},
        {"cl_khr_3d_image_writes", "#pragma OPENCL EXTENSION cl_khr_3d_image_writes : enable\n"
                                   "KERNEL(write_only image3d_t i) { write_imagef(i, (int4)(0), (float4)(1)); }"},
        {"cl_khr_global_int32_base_atomics",
         "KERNEL(global int* p) { atom_add(p, 1); atom_cmpxchg(p, 1, 2); atom_inc(p); }"},
        {"cl_khr_local_int32_base_atomics",
         "KERNEL(global int* p) { local int l; atom_xchg(&l, 1); p[0] = atom_dec(&l); }"},
        {"cl_khr_global_int32_extended_atomics", "KERNEL(global int* p) { atom_min(p, 1); atom_or(p, 2); }"},
        {"cl_khr_local_int32_extended_atomics",
         "KERNEL(global int* p) { local int l; atom_max(&l, 1); p[0] = atom_and(&l, 3); }"},
        {"cl_khr_subgroups",
         "KERNEL(global uint* p) { sub_group_barrier(CLK_GLOBAL_MEM_FENCE);"
         "p[0] = get_sub_group_size() + get_max_sub_group_size() + get_num_sub_groups() + "
         "get_enqueued_num_sub_groups() +"
         "get_sub_group_id() + get_sub_group_local_id() + sub_group_all(1) + sub_group_any(0) +"
         "sub_group_broadcast(p[1], 0) + sub_group_reduce_add(p[2]) + sub_group_scan_inclusive_max(p[3]); }"},
        {"cl_khr_subgroup_extended_types", "KERNEL(global char* p)"
                                           "{ p[0] = sub_group_broadcast(p[1], 0) + sub_group_reduce_min(p[2]) +"
                                           "sub_group_broadcast((char2)(p[3]), 0).y; }"},
        {"cl_khr_subgroup_non_uniform_vote", "KERNEL(global int* p) { p[0] = sub_group_elect() +"
                                             "sub_group_non_uniform_all(p[1]) + sub_group_non_uniform_any(p[2]) +"
                                             "sub_group_non_uniform_all_equal(p[3]); }"},
        {"cl_khr_subgroup_ballot", "KERNEL(global uint4* p) { p[0] = sub_group_ballot(1) + get_sub_group_lt_mask();"
                                   "p[1].x = sub_group_ballot_bit_count(p[0]) + sub_group_ballot_find_msb(p[0]) +"
                                   "sub_group_inverse_ballot(p[0]) + sub_group_broadcast_first(p[2].y) +"
                                   "sub_group_non_uniform_broadcast(p[2].x, 0); }"},
        {"cl_khr_subgroup_non_uniform_arithmetic",
         "KERNEL(global int* p) { p[0] = sub_group_non_uniform_reduce_mul(p[1]) +"
         "sub_group_non_uniform_scan_exclusive_xor(p[2]) +"
         "sub_group_non_uniform_reduce_logical_or(p[3]); }"},
        {"cl_khr_subgroup_shuffle",
         "KERNEL(global int* p) { p[0] = sub_group_shuffle(p[1], 0) + sub_group_shuffle_xor(p[2], 1); }"},
        {"cl_khr_subgroup_shuffle_relative",
         "KERNEL(global int* p) { p[0] = sub_group_shuffle_up(p[1], 1) + sub_group_shuffle_down(p[2], 1); }"},
        {"cl_khr_subgroup_clustered_reduce", "KERNEL(global int* p) { p[0] = sub_group_clustered_reduce_add(p[1], 4) +"
                                             "sub_group_clustered_reduce_logical_and(p[2], 2); }"},
        {"cl_khr_subgroup_rotate",
         "KERNEL(global int* p) { p[0] = sub_group_rotate(p[1], 1) + sub_group_clustered_rotate(p[2], 1, 4); }"},
        // The first lane of a packed operand is its lowest byte.
        {"cl_khr_integer_dot_product", R"(KERNEL(global int* o)
            {
                const char4 a = (char4)(1, -2, 3, -4), b = (char4)(5, 6, -7, 8);
                const uchar4 u = (uchar4)(255);
                o[0] = dot(a, b);
                o[1] = dot(u, u);
                o[2] = dot(u, b);
                o[3] = dot_acc_sat(a, b, INT_MIN + 10);
                o[4] = dot_acc_sat(u, u, UINT_MAX - 5);
                o[5] = dot_4x8packed_ss_int(0xFC03FE01u, 0x08F90605u);
                o[6] = dot_4x8packed_su_int(0xFC03FE01u, 0xFFFFFFFFu);
                o[7] = dot_acc_sat_4x8packed_us_int(0xFFFFFFFFu, 0x08F90605u, INT_MAX - 3000);
                o[8] = dot_4x8packed_uu_uint(0xFFFFFFFFu, 0x01010101u) + dot_acc_sat_4x8packed_uu_uint(1, 1, 1);
            })"},
    };
    // The iterator splits the list at white space, which gives whole names to look up; a search in
    // the text could match a longer name.
    std::istringstream listed(DeviceText(CL_DEVICE_EXTENSIONS));
    const std::set<std::string> extensions{std::istream_iterator<std::string>(listed), {}};
    EXPECT_EQ(extensions.contains("cl_khr_fp64"), GetParam());
    std::string source;
    for (const auto& [extension, use] : kUses) {
        // The #ifdef leaves out a use whose extension is missing, and the #undef frees KERNEL for
        // the next one. The name is joined here and not in the preprocessor, because
        // use_cl_khr_fp16 is a single identifier in which the macro cl_khr_fp16 does not expand.
        source += "#ifdef " + extension + "\n#define KERNEL kernel void use_" + extension + "\n" + use +
                  "\n#undef KERNEL\n#endif\n";
    }

    for (const char* pszVersion :
         {"", "-cl-std=CL1.0", "-cl-std=CL1.1", "-cl-std=CL1.2", "-cl-std=CL2.0", "-cl-std=CL3.0"}) {
        SCOPED_TRACE(pszVersion);
        const cl_program hProgram = Built(source, pszVersion);
        // Looks up the kernel of each reported extension. A missing one means that the extension
        // is listed but its macro was not defined, so that its use dropped out of the source
        // silently.
        for (const auto& [extension, use] : kUses) {
            if (extensions.contains(extension))
                Kernel(hProgram, ("use_" + extension).c_str());
        }
        const cl_kernel hDots = Kernel(hProgram, "use_cl_khr_integer_dot_product");
        const cl_mem hOut = NewBuffer(std::vector<cl_int>(9));
        SetArgs(hDots, hOut);
        ASSERT_CL(Enqueue(hDots));
        // a·b is 5 - 12 - 21 - 32 = -60, u·u is 4 * 255 * 255 = 260100 and u·b is 255 * 12 = 3060.
        // INT_MIN + 10 - 60 stops at INT_MIN, and the unsigned sum stops at UINT_MAX, read here as
        // -1. The packed words hold the same lanes: -60, then 255 * -2 = -510, then INT_MAX - 3000
        // + 3060 stopped at INT_MAX, and last 1020 + 2.
        EXPECT_THAT(Read<cl_int>(hOut), ElementsAre(-60, 260100, 3060, INT_MIN, -1, -60, -510, INT_MAX, 1022));
    }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutDoubles, ExtensionFunctions, Bool());

// Creates programs from the module file and checks the results of its kernel, whichever way the
// program became an executable.
class FromSPIRV : public Builds {
protected:
    cl_program ProgramWithIL(cl_int iExpected = CL_SUCCESS)
    {
        const std::string module = ReadFile(NJ_SPIRV_MODULE);
        cl_int iError = 1;
        const cl_program hProgram = Own(clCreateProgramWithIL(Context(), module.data(), module.size(), &iError));
        EXPECT_EQ(iError, iExpected);
        return hProgram;
    }

    // The kernel counts its launches in a program-scope variable.
    void ExpectResults(cl_program hProgram)
    {
        const cl_kernel hKernel = Kernel(hProgram);
        // Eight results, one for each work-item, and a ninth element for the count of launches.
        const cl_mem hOut = NewBuffer(std::vector<cl_int>(9));
        SetArgs(hKernel, hOut, 3);
        for (int i = 0; i < 2; ++i)
            ASSERT_CL(Enqueue(hKernel, {8}, {4}));
        // With the argument 3, item i gives 3 * i + 4, from 4 up to 25. The last element is 2
        // after two launches, so the program must not have run this kernel before: its variable
        // lives as long as the program does.
        EXPECT_THAT(Read<cl_int>(hOut), ElementsAre(4, 7, 10, 13, 16, 19, 22, 25, 2));
    }
};

TEST_F(FromSPIRV, BuildsAndRuns)
{
    const cl_program hProgram = ProgramWithIL();
    ASSERT_CL(Build(hProgram)) << BuildText(hProgram, CL_PROGRAM_BUILD_LOG);
    ExpectResults(hProgram);
}

// kernel void k() { printf(format, 7); }, where format is "%d\n" in a variable of the constant address space that no
// decoration calls constant, and the address of its first character is an access chain.
std::string PrintingModule()
{
    // Each instruction starts with a word that has its length in words in the upper half and its
    // opcode in the lower, so 0x40015 is four words of opcode 0x15. A change in the operands must
    // keep that length right. Text is stored from the low byte up and ends with a zero byte, which
    // is why 'k' alone is a complete name.
    const std::vector<uint32_t> words = {
        0x07230203, 0x00010000, 0,          22,         0,                    // header, with 22 ids
        0x20011,    4,          0x20011,    6,          0x20011, 39,          // capabilities Addresses, Kernel, Int8
        0x5000B,    1,          0x6E65704F, 0x732E4C43, 0x6474,               // %1 is "OpenCL.std"
        0x3000E,    2,          2,                                            // memory model Physical64, OpenCL
        0x4000F,    6,          18,         'k',                              // entry point k, %18
        0x20013,    2,                                                        // %2 void
        0x40015,    3,          8,          0,                                // %3 uchar
        0x40015,    4,          32,         0,                                // %4 uint
        0x4002B,    4,          5,          4,                                // %5 = 4
        0x4001C,    6,          3,          5,                                // %6 uchar[4]
        0x40020,    7,          0,          6,                                // %7 constant uchar[4]*
        0x40020,    8,          0,          3,                                // %8 constant uchar*
        0x30021,    9,          2,                                            // %9 void()
        0x4002B,    3,          10,         '%',        0x4002B, 3,  11, 'd', // %10 to %13: the characters
        0x4002B,    3,          12,         '\n',       0x4002B, 3,  13, 0,
        0x7002C,    6,          14,         10,         11,      12, 13,    // %14 the string
        0x5003B,    7,          15,         0,          14,                 // %15 the variable
        0x4002B,    4,          16,         0,          0x4002B, 4,  17, 7, // %16 = 0, %17 = 7
        0x50036,    2,          18,         0,          9,                  // function %18
        0x200F8,    19,                                                     // label
        0x60046,    8,          20,         15,         16,      16,        // %20 = &%15[0][0]
        0x7000C,    4,          21,         1,          184,     20, 17,    // printf(%20, %17)
        0x100FD,    0x10038,                                                // return, function end
    };
    // The size is passed because the words are full of zero bytes, at the first of which a plain C
    // string would end.
    return {reinterpret_cast<const char*>(words.data()), words.size() * sizeof(uint32_t)};
}

TEST_F(FromSPIRV, PrintsWithTheStringsOfTheModule)
{
    const cl_program hProgram = ProgramWithIL();
    ASSERT_CL(Build(hProgram)) << BuildText(hProgram, CL_PROGRAM_BUILD_LOG);
    const cl_kernel hKernel = Kernel(hProgram, "say");
    std::string printed;
    const auto print = [&](cl_kernel hPrinting) {
        // The capture spans the launch and clFinish, because output may appear only when the
        // kernel has completed.
        internal::CaptureStdout();
        EXPECT_CL(Enqueue(hPrinting));
        clFinish(Queue());
        printed += internal::GetCapturedStdout();
    };
    // The two values take different strings of the module: 1 prints "of one" and 3 prints "of
    // many".
    for (const cl_int value : {1, 3}) {
        SetArgs(hKernel, value);
        print(hKernel);
    }

    const std::string module = PrintingModule();
    cl_int iError = 1;
    const cl_program hWritten = Own(clCreateProgramWithIL(Context(), module.data(), module.size(), &iError));
    ASSERT_CL(iError);
    ASSERT_CL(Build(hWritten)) << BuildText(hWritten, CL_PROGRAM_BUILD_LOG);
    // The written module adds "7" and a line break as the third line, so a single comparison
    // covers both modules and the order of their output.
    print(Kernel(hWritten));
    EXPECT_EQ(printed, "1 of one, 1,-1\n3 of many, 3,-3\n7\n");
}

TEST_F(FromSPIRV, CompilesAndLinksAcrossAnUnloadOfTheCompiler)
{
    const cl_program hProgram = ProgramWithIL();
    ASSERT_CL(clCompileProgram(hProgram, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr))
        << BuildText(hProgram, CL_PROGRAM_BUILD_LOG);
    // Falls between compile and link on purpose: the compiled object must outlive the unload, and
    // the link must be able to start the compiler again.
    ASSERT_CL(clUnloadPlatformCompiler(Platform()));
    ExpectResults(Link({hProgram}, nullptr));
}

// The object compiled from IL goes the ways of one compiled from source.
TEST_F(FromSPIRV, ItsCompiledObjectBuildsFromItsBinary)
{
    const cl_program hProgram = ProgramWithIL();
    ASSERT_CL(clCompileProgram(hProgram, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr))
        << BuildText(hProgram, CL_PROGRAM_BUILD_LOG);
    EXPECT_EQ(BinaryType(hProgram), CL_PROGRAM_BINARY_TYPE_COMPILED_OBJECT);
    const cl_program hLoaded = FromBinary(BinaryOf(hProgram));
    ASSERT_CL(Build(hLoaded)) << BuildText(hLoaded, CL_PROGRAM_BUILD_LOG);
    EXPECT_EQ(BinaryType(hLoaded), CL_PROGRAM_BINARY_TYPE_EXECUTABLE);
    ExpectResults(hLoaded);
    // The longest way round: the object goes into a library, the library through its binary, and
    // that into an executable. Each call of ExpectResults gets a program of its own, so both count
    // their launches from zero.
    ExpectResults(Link({FromBinary(BinaryOf(Link({hProgram}, "-create-library")))}, nullptr));
}

// kernel void k(global T* out) { *out = the specialisation constant uId, a T that is iDefault unless set. }, where T is
// the integer of uBits bits: by default an int, constant 7, 42.
std::string SpecialisedModule(uint32_t uBits = 32, uint32_t uId = 7, int64_t iDefault = 42)
{
    constexpr uint32_t kInt16 = 22, kInt64 = 11;
    // SPIR-V stores a literal in whole words, the low one first, so 64 bits take two and 16 bits
    // take one.
    const uint32_t uLiteralWords = uBits == 64 ? 2 : 1;
    // A kernel's integers have no signedness, so a narrow literal fills the low bits of its word.
    const uint64_t uDefault = uint64_t(iDefault) & (uBits == 64 ? ~0ull : (1ull << uBits) - 1);
    std::vector<uint32_t> words = {
        0x07230203, 0x00010000, 0,       9,   0, // header, with 9 ids
        0x20011,    4,          0x20011, 6,      // capabilities Addresses and Kernel
        0x3000E,    2,          2,               // memory model Physical64, OpenCL
        0x4000F,    6,          6,       'k',    // entry point k, %6
        0x40047,    5,          1,       uId,    // %5 has SpecId uId
        0x20013,    1,                           // %1 void
        0x40015,    2,          uBits,   0,      // %2 the integer
        0x40020,    3,          5,       2,      // %3 global T*
        0x40021,    4,          1,       3,      // %4 void(global T*)
    };
    // The length of this instruction depends on the literal: four words for up to 32 bits, which
    // makes 0x40032, and five for 64, which makes 0x50032.
    words.insert(words.end(), {(3 + uLiteralWords) << 16 | 0x32, 2, 5, uint32_t(uDefault)}); // %5 spec constant
    if (uLiteralWords == 2)
        words.push_back(uint32_t(uDefault >> 32));
    words.insert(words.end(), {
                                  0x50036, 1, 6, 0, 4, // function %6
                                  0x30037, 3, 7,       // parameter %7
                                  0x200F8, 8,          // label
                                  0x3003E, 7, 5,       // store %5 to %7
                                  0x100FD, 0x10038,    // return, function end
                              });
    // A 16-bit or 64-bit integer needs its own capability. Position 9 is just past the five words
    // of the header and the two capabilities; it must be inserted there, as capabilities precede
    // all other instructions.
    if (uBits != 32)
        words.insert(words.begin() + 9, {0x20011, uBits == 64 ? kInt64 : kInt16});
    return {reinterpret_cast<const char*>(words.data()), words.size() * sizeof(uint32_t)};
}

// kernel void k(global half* p) { p[0] += p[1]; }, with the capability of arithmetic on half values.
std::vector<uint32_t> HalfModule()
{
    return {
        0x07230203, 0x00010000, 0,       14,  0,  // header, with 14 ids
        0x20011,    4,          0x20011, 6,       // capabilities Addresses and Kernel
        0x20011,    9,                            // capability Float16
        0x3000E,    2,          2,                // memory model Physical64, OpenCL
        0x4000F,    6,          5,       'k',     // entry point k, %5
        0x20013,    1,                            // %1 void
        0x30016,    2,          16,               // %2 half
        0x40020,    3,          5,       2,       // %3 global half*
        0x40021,    4,          1,       3,       // %4 void(global half*)
        0x40015,    11,         32,      0,       // %11 uint
        0x4002B,    11,         10,      1,       // %10 = 1
        0x50036,    1,          5,       0,   4,  // function %5
        0x30037,    3,          6,                // parameter %6
        0x200F8,    7,                            // label
        0x4003D,    2,          8,       6,       // %8 = p[0]
        0x50046,    3,          9,       6,   10, // %9 = &p[1]
        0x4003D,    2,          12,      9,       // %12 = p[1]
        0x50081,    2,          13,      8,   12, // %13 = %8 + %12
        0x3003E,    6,          13,               // store %13 to p[0]
        0x100FD,    0x10038,                      // return, function end
    };
}

// The device takes half arithmetic in SPIR-V, as it does in OpenCL C; a module that breaks a rule of SPIR-V or of
// OpenCL's environment for it is still refused, with the validator's message.
TEST_F(FromSPIRV, OfHalfPrecisionBuildsAndRunsAndAnInvalidOneIsRefused)
{
    // Creation must succeed for the faulty modules too, since they are whole; their faults are
    // left for the build to find.
    const auto program = [&](const std::vector<uint32_t>& words) {
        cl_int iError = 1;
        const cl_program hProgram =
            Own(clCreateProgramWithIL(Context(), words.data(), words.size() * sizeof(uint32_t), &iError));
        EXPECT_CL(iError);
        return hProgram;
    };
    const cl_program hProgram = program(HalfModule());
    ASSERT_CL(Build(hProgram)) << BuildText(hProgram, CL_PROGRAM_BUILD_LOG);
    const cl_kernel hKernel = Kernel(hProgram);
    const cl_mem hValues = NewBuffer(std::vector<cl_half>{0x3E00, 0x4080}); // 1.5 and 2.25
    SetArgs(hKernel, hValues);
    ASSERT_CL(Enqueue(hKernel));
    EXPECT_THAT(Read<cl_half>(hValues), ElementsAre(0x4380, 0x4080)); // 3.75

    // Each fault replaces a word, or with a new capability adds the instruction that declares it.
    struct Fault {
        // An index into the words of HalfModule(), so a change to that list moves these positions.
        // Word 10 is the operand of the third capability, word 63 is the result type of the
        // addition, and word 5 is the first one after the header.
        size_t uWord;
        uint32_t uValue;
        const char* pszMessage;
        bool bAdded = false;
    };
    const Fault kFaults[] = {
        {10, 39, "requires the Float16 or Float16Buffer capability"},       // Int8 in place of Float16
        {63, 11, "Expected floating scalar or vector type as Result Type"}, // the sum an integer
        {5, 1, "Capability Shader is not allowed by OpenCL", true},         // for graphics alone
    };
    for (const auto& [uWord, uValue, pszMessage, bAdded] : kFaults) {
        // A fresh copy for each fault, so that the module never has more than the one under test.
        std::vector<uint32_t> words = HalfModule();
        if (bAdded)
            words.insert(words.begin() + uWord, {0x20011, uValue});
        else
            words[uWord] = uValue;
        const cl_program hInvalid = program(words);
        EXPECT_EQ(Build(hInvalid), CL_BUILD_PROGRAM_FAILURE);
        EXPECT_THAT(BuildText(hInvalid, CL_PROGRAM_BUILD_LOG), HasSubstr(pszMessage));
    }
}

// kernel void k(read_only image2d_t i, global uint* o) { *o = get_image_num_mip_levels(i); }, with the capability of
// mipmapped images.
std::vector<uint32_t> MipmapModule()
{
    return {
        0x07230203, 0x00010000, 0,       11,  0, // header, with 11 ids
        0x20011,    4,          0x20011, 6,      // capabilities Addresses and Kernel
        0x20011,    13,         0x20011, 15,     // capabilities ImageBasic and ImageMipmap
        0x3000E,    2,          2,               // memory model Physical64, OpenCL
        0x4000F,    6,          6,       'k',    // entry point k, %6
        0x20013,    1,                           // %1 void
        0x40015,    2,          32,      0,      // %2 uint
        0xA0019,    3,          1,       1,   0, // %3 read-only 2D image
        0,          0,          0,       0,   0, //
        0x40020,    4,          5,       2,      // %4 global uint*
        0x50021,    5,          1,       3,   4, // %5 void(image, global uint*)
        0x50036,    1,          6,       0,   5, // function %6
        0x30037,    3,          7,               // parameter %7
        0x30037,    4,          8,               // parameter %8
        0x200F8,    9,                           // label
        0x4006A,    2,          10,      7,      // %10 = the levels of %7
        0x3003E,    8,          10,              // store %10 to %8
        0x100FD,    0x10038,                     // return, function end
    };
}

// A module may declare each capability that an extension of the device brings, also where the validator's OpenCL
// environment takes it for one that needs an extension that it does not know of.
TEST_F(FromSPIRV, OfMipmappedImagesBuildsAndRuns)
{
    const std::vector<uint32_t> words = MipmapModule();
    cl_int iError = 1;
    const cl_program hProgram =
        Own(clCreateProgramWithIL(Context(), words.data(), words.size() * sizeof(uint32_t), &iError));
    ASSERT_CL(iError);
    ASSERT_CL(Build(hProgram)) << BuildText(hProgram, CL_PROGRAM_BUILD_LOG);
    cl_image_desc sDesc{CL_MEM_OBJECT_IMAGE2D, 8, 8};
    // A full chain for 8 by 8 would have four levels, 8, 4, 2 and 1. With three, the right answer
    // can come only from the image and not from its size.
    sDesc.num_mip_levels = 3;
    const cl_mem hOut = NewBuffer(std::vector<cl_uint>(1));
    const cl_kernel hKernel = Kernel(hProgram);
    SetArgs(hKernel, Image({CL_RGBA, CL_UNORM_INT8}, sDesc, nullptr), hOut);
    ASSERT_CL(Enqueue(hKernel));
    EXPECT_THAT(Read<cl_uint>(hOut), ElementsAre(3));
}

// A build takes the values that are set when it begins, also when the program was built before and whether the binary
// cache is on or off. Only a program made from IL has the constants.
class Specialised : public FromSPIRV, public WithParamInterface<bool> {};

TEST_P(Specialised, BuildsTakeTheValuesOfTheirConstants)
{
    // The parameter of the suite switches the binary cache, set before the first program is made.
    sim::SetHint("EnableKernelBlobCache", GetParam());
    const std::string module = SpecialisedModule();
    // Builds the program, runs it once and returns the value that the constant had in the kernel.
    const auto built = [&](cl_program hProgram) {
        EXPECT_CL(Build(hProgram)) << BuildText(hProgram, CL_PROGRAM_BUILD_LOG);
        cl_int iError = 1;
        const cl_kernel hKernel = clCreateKernel(hProgram, "k", &iError);
        EXPECT_CL(iError);
        const cl_mem hOut = NewBuffer(std::vector<cl_int>(1));
        SetArgs(hKernel, hOut);
        EXPECT_CL(Enqueue(hKernel));
        const cl_int iResult = Read<cl_int>(hOut).front();
        // Released at once, because a program refuses another build while it has kernels, and the
        // callers build the same program several times.
        EXPECT_CL(clReleaseKernel(hKernel));
        return iResult;
    };
    const auto program = [&] {
        cl_int iError = 1;
        const cl_program hProgram = Own(clCreateProgramWithIL(Context(), module.data(), module.size(), &iError));
        EXPECT_CL(iError);
        return hProgram;
    };

    const cl_program hProgram = program();
    cl_int iValue = 270;
    // Three refusals: the module has no constant 8, two bytes do not fit a 32-bit constant, and a
    // program from source has no constants. None may leave a trace, so the first build still gives
    // the default 42.
    EXPECT_EQ(clSetProgramSpecializationConstant(hProgram, 8, sizeof(iValue), &iValue), CL_INVALID_SPEC_ID);
    EXPECT_EQ(clSetProgramSpecializationConstant(hProgram, 7, sizeof(cl_short), &iValue), CL_INVALID_VALUE);
    EXPECT_EQ(clSetProgramSpecializationConstant(Program(kHelper), 7, sizeof(iValue), &iValue), CL_INVALID_PROGRAM);
    EXPECT_EQ(built(hProgram), 42);
    // Each turn rebuilds the same program. With the cache on, a binary stored for an earlier value
    // must not be taken for the new one.
    for (const cl_int iNew : {270, -5, 351}) {
        EXPECT_CL(clSetProgramSpecializationConstant(hProgram, 7, sizeof(iNew), &iNew));
        EXPECT_EQ(built(hProgram), iNew);
    }
    // Values belong to the program object and not to the module: a new program from the same bytes
    // has its default again, though others were built from them with 351.
    EXPECT_EQ(built(program()), 42);
    const cl_program hOther = program();
    EXPECT_CL(clSetProgramSpecializationConstant(hOther, 7, sizeof(iValue), &iValue));
    // 270 was already built for the first program, so with the cache on this build may meet a
    // stored binary of the same value, which has to give the same result.
    EXPECT_EQ(built(hOther), 270);
}

// Every value of a constant of any width reaches the kernel, as does a value equal to the zeros of an unset one.
TEST_P(Specialised, ConstantsOfEveryWidthTakeEveryValue)
{
    sim::SetHint("EnableKernelBlobCache", GetParam());
    struct Case {
        uint32_t uBits;
        uint32_t uId;
        int64_t iDefault;
        int64_t iValue;
    };
    // The two long positive values exceed 2^53, so a way through a double would change them:
    // 9999999999999999 would become 10000000000000000. The zeros, with defaults of 3 and 42, check
    // that a constant set to 0 is not treated as unset, and constant 0 that an id of zero is not
    // either.
    const Case kCases[] = {
        {64, 7, 42, -1},
        {64, 7, -42, INT64_MIN},
        {64, 3, 5, 12345678901234567},
        {64, 3, 5, 9999999999999999},
        {16, 7, -3, -32767},
        {16, 7, 3, 0},
        {32, 0, 42, 0},
        {32, 0, 42, INT32_MIN},
    };
    for (const auto& [uBits, uId, iDefault, iValue] : kCases) {
        SCOPED_TRACE(testing::Message() << uBits << " bits, constant " << uId << " set to " << iValue);
        const std::string module = SpecialisedModule(uBits, uId, iDefault);
        cl_int iError = 1;
        const cl_program hProgram = Own(clCreateProgramWithIL(Context(), module.data(), module.size(), &iError));
        ASSERT_CL(iError);
        const size_t uBytes = uBits / 8;
        // Passes the first uBytes of the 64-bit value, which on a little-endian host are its low
        // bytes. For -32767 with 16 bits these are 0x8001.
        ASSERT_CL(clSetProgramSpecializationConstant(hProgram, uId, uBytes, &iValue));
        // Reports the log and goes on, so that one width that does not build does not hide the
        // results of the others.
        if (Build(hProgram) != CL_SUCCESS) {
            ADD_FAILURE() << BuildText(hProgram, CL_PROGRAM_BUILD_LOG);
            continue;
        }
        const cl_kernel hKernel = Kernel(hProgram);
        // The buffer is as wide as the widest constant and holds a pattern, so a store that is too
        // wide shows. The 16-bit constant 0x8001 must leave 0x5555555555558001.
        const cl_mem hOut = NewBuffer(std::vector<int64_t>{0x5555555555555555});
        SetArgs(hKernel, hOut);
        ASSERT_CL(Enqueue(hKernel));
        // The bytes past the value stay as they were.
        const int64_t iWord = Read<int64_t>(hOut).front();
        const uint64_t uMask = uBits == 64 ? ~0ull : (1ull << uBits) - 1;
        EXPECT_EQ(uint64_t(iWord) & uMask, uint64_t(iValue) & uMask);
        EXPECT_EQ(uint64_t(iWord) & ~uMask, 0x5555555555555555 & ~uMask);
    }
}

INSTANTIATE_TEST_SUITE_P(CacheOnAndOff, Specialised, Bool());

// The application's kernels keep the program that made them as it is; a kernel that only a launch still holds does not.
TEST_F(Builds, AProgramWithKernelsIsNeitherBuiltNorCompiledAgain)
{
    const cl_program hProgram = Built(kHelper + kReduction, "-DOFFSET=1");
    cl_kernel hKernel = clCreateKernel(hProgram, "k", nullptr);
    cl_kernel hClone = clCloneKernel(hKernel, nullptr);
    ASSERT_NE(hClone, nullptr);
    // In the first turn the kernel and its clone both hold the program, in the second only the
    // clone does, and either must be enough to refuse a build and a compile.
    for (const cl_kernel hHeld : {hKernel, hClone}) {
        EXPECT_EQ(Build(hProgram, "-DOFFSET=2"), CL_INVALID_OPERATION);
        EXPECT_EQ(clCompileProgram(hProgram, 0, nullptr, "-DOFFSET=2", 0, nullptr, nullptr, nullptr, nullptr),
                  CL_INVALID_OPERATION);
        // Options, status and code must all be those of the first build. With OFFSET 2 the first
        // sum for factor 3 would be 100 instead of 92.
        EXPECT_EQ(BuildText(hProgram, CL_PROGRAM_BUILD_OPTIONS), "-DOFFSET=1");
        EXPECT_EQ(BuildStatus(hProgram), CL_BUILD_SUCCESS);
        cl_kernel hNew = clCreateKernel(hProgram, "k", nullptr);
        ExpectSums(hNew, 3);
        EXPECT_CL(clReleaseKernel(hNew));
        // The clone has to work while the original lives; its release at the end of the second
        // turn frees the program for the build further down.
        if (hHeld == hKernel)
            ExpectSums(hClone, 3);
        EXPECT_CL(clReleaseKernel(hHeld));
    }

    hKernel = clCreateKernel(hProgram, "k", nullptr);
    const cl_mem hSums = NewBuffer(std::vector<cl_int>(2));
    std::vector<cl_int> values(16);
    std::iota(values.begin(), values.end(), 0);
    SetArgs(hKernel, hSums, NewBuffer(values), 3);
    cl_int iError = CL_SUCCESS;
    // The launch waits for this event, so it is certain not to have run when the kernel is
    // released and the program is built again.
    const cl_event hGate = Own(clCreateUserEvent(Context(), &iError));
    ASSERT_CL(iError);
    const size_t uGlobal = 16, uLocal = 8;
    ASSERT_CL(clEnqueueNDRangeKernel(Queue(), hKernel, 1, nullptr, &uGlobal, &uLocal, 1, &hGate, nullptr));
    // The application's last reference goes here, and from now on the waiting launch alone keeps
    // the kernel alive. That must not block the build in the next line.
    EXPECT_CL(clReleaseKernel(hKernel));
    EXPECT_CL(Build(hProgram, "-DOFFSET=2"));
    EXPECT_CL(clSetUserEventStatus(hGate, CL_COMPLETE));
    // The launch still runs the code that it was enqueued with: 92 and 284, where the new build
    // would give 100 and 292. The program itself already reports the new options.
    EXPECT_THAT(Read<cl_int>(hSums), ElementsAre(28 * 3 + 8, 92 * 3 + 8));
    EXPECT_EQ(BuildText(hProgram, CL_PROGRAM_BUILD_OPTIONS), "-DOFFSET=2");
}

// Each entry point takes the options of its own stage, and a library or an object has no kernels.
TEST_F(Builds, OptionsOfAnotherStageAreRefusedAndOnlyAnExecutableHasKernels)
{
    const std::string source = kHelper + kReduction;
    for (const char* pszOptions : {"-create-library", "-enable-link-options", "-DOFFSET=1 -create-library"}) {
        SCOPED_TRACE(pszOptions);
        const cl_program hProgram = Program(source);
        EXPECT_EQ(Build(hProgram, pszOptions), CL_INVALID_BUILD_OPTIONS);
        // Options of another stage are refused before the build begins, so the program stays as if
        // it had never been built. In the failure test above, bad options leave the status at
        // CL_BUILD_ERROR.
        EXPECT_EQ(BuildStatus(hProgram), CL_BUILD_NONE);
        EXPECT_EQ(clCompileProgram(hProgram, 0, nullptr, pszOptions, 0, nullptr, nullptr, nullptr, nullptr),
                  CL_INVALID_COMPILER_OPTIONS);
        EXPECT_EQ(BuildStatus(hProgram), CL_BUILD_NONE);
    }

    const cl_program hObject = Program(source);
    ASSERT_CL(clCompileProgram(hObject, 0, nullptr, "-DOFFSET=1", 0, nullptr, nullptr, nullptr, nullptr));
    // -enable-link-options is wrong only because it stands without -create-library; the others are
    // options of a compile, one of them next to a valid linker option.
    for (const char* pszOptions : {"-DX=1", "-enable-link-options", "-cl-std=CL3.0", "-create-library -w"}) {
        SCOPED_TRACE(pszOptions);
        EXPECT_EQ(Link({hObject}, pszOptions, CL_INVALID_LINKER_OPTIONS), nullptr);
    }
    const cl_program hLibrary = Link({hObject}, "-create-library -enable-link-options -cl-fast-relaxed-math");
    const cl_program hLinked = Link({hObject}, "-cl-denorms-are-zero -cl-no-signed-zeros");

    // An object and a library both have k inside, yet every question about kernels must be
    // answered with the same code, for there is nothing that could be launched.
    for (const cl_program hNoExecutable : {hObject, hLibrary}) {
        cl_int iError = CL_SUCCESS;
        EXPECT_EQ(clCreateKernel(hNoExecutable, "k", &iError), nullptr);
        EXPECT_EQ(iError, CL_INVALID_PROGRAM_EXECUTABLE);
        cl_uint uCount = 0;
        EXPECT_EQ(clCreateKernelsInProgram(hNoExecutable, 0, nullptr, &uCount), CL_INVALID_PROGRAM_EXECUTABLE);
        size_t uKernels = 0;
        EXPECT_EQ(clGetProgramInfo(hNoExecutable, CL_PROGRAM_NUM_KERNELS, sizeof(uKernels), &uKernels, nullptr),
                  CL_INVALID_PROGRAM_EXECUTABLE);
    }
    ExpectSums(Kernel(hLinked), 3);
    ExpectSums(Kernel(Link({hLibrary}, nullptr)), 3);
}

// Kernels for OpenCL C 2.0 and later, and kernels from SPIR-V, take a last work-group of the size that is left.
TEST_F(Builds, NonUniformWorkGroupsFollowTheVersionThatTheKernelWasCompiledFor)
{
    const std::string source = "kernel void sizes(global uint* out) { out[get_global_id(0)] = get_local_size(0); }";
    // Compiles without linking, so that the version is given at this step alone and the link has
    // to learn it from the object.
    const auto compiled = [&](const char* pszOptions) {
        const cl_program hProgram = Program(source);
        EXPECT_CL(clCompileProgram(hProgram, 0, nullptr, pszOptions, 0, nullptr, nullptr, nullptr, nullptr));
        return hProgram;
    };
    const auto fromSPIRV = [&](const char* pszOptions) {
        const std::string module = ReadFile(NJ_SPIRV_MODULE);
        const cl_program hProgram = Own(clCreateProgramWithIL(Context(), module.data(), module.size(), nullptr));
        EXPECT_CL(Build(hProgram, pszOptions));
        return hProgram;
    };
    // The rows vary where the version is given and how the program is made. A program without a
    // version counts as one before 2.0, and -cl-uniform-work-group-size takes the freedom away
    // again, also for SPIR-V.
    const struct {
        const char* pszHow;
        std::function<cl_program()> make;
        bool bNonUniform;
    } kCases[] = {
        {"built for 3.0", [&] { return Built(source, "-cl-std=CL3.0"); }, true},
        {"built for 2.0", [&] { return Built(source, "-cl-std=CL2.0"); }, true},
        {"built for 1.2", [&] { return Built(source, "-cl-std=CL1.2"); }, false},
        {"built for 3.0 with uniform groups",
         [&] { return Built(source, "-cl-std=CL3.0 -cl-uniform-work-group-size"); }, false},
        {"compiled for 3.0 and linked", [&] { return Link({compiled("-cl-std=CL3.0")}, nullptr); }, true},
        {"compiled for 3.0, linked into a library and linked",
         [&] { return Link({Link({compiled("-cl-std=CL3.0")}, "-create-library")}, nullptr); }, true},
        {"compiled without a version and linked", [&] { return Link({compiled(nullptr)}, nullptr); }, false},
        {"from SPIR-V", [&] { return fromSPIRV(nullptr); }, true},
        {"from SPIR-V with uniform groups", [&] { return fromSPIRV("-cl-uniform-work-group-size"); }, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszHow);
        const cl_kernel hKernel = Kernel(c.make(), "sizes");
        const cl_mem hOut = NewBuffer(std::vector<cl_uint>(100));
        SetArgs(hKernel, hOut);
        // 100 is no multiple of 32, so a kernel that demands uniform groups must refuse the
        // launch, and there is no output to compare.
        if (!c.bNonUniform) {
            EXPECT_EQ(Enqueue(hKernel, {100}, {32}), CL_INVALID_WORK_GROUP_SIZE);
            continue;
        }
        ASSERT_CL(Enqueue(hKernel, {100}, {32}));
        std::vector<cl_uint> wanted(100, 32);
        // Three groups of 32 cover the first 96 items, and the last 4 form a group of their own
        // that must see a local size of 4.
        std::fill(wanted.begin() + 96, wanted.end(), 4);
        EXPECT_EQ(Read<cl_uint>(hOut), wanted);
    }
}

// A module that is not whole is refused when it is given; one that is whole reaches the front end, and either builds or
// fails the build with a log.
TEST_F(FromSPIRV, OnlyAWholeModuleMakesAProgram)
{
    const std::string module = ReadFile(NJ_SPIRV_MODULE);
    const auto bytesOf = [](const std::vector<uint32_t>& words) {
        return std::string(reinterpret_cast<const char*>(words.data()), words.size() * sizeof(uint32_t));
    };
    // Names %5 as the entry point without defining it. As it stands it is one of the refused
    // modules, and with the function added below it serves for another.
    const std::vector<uint32_t> head = {
        0x07230203, 0x00010000, 0,       9,   0, // header, with 9 ids
        0x20011,    4,          0x20011, 6,      // capabilities Addresses and Kernel
        0x3000E,    2,          2,               // memory model Physical64, OpenCL
        0x4000F,    6,          5,       'k',    // entry point k, %5
        0x20013,    1,                           // %1 void
        0x30021,    2,          1,               // %2 void()
    };
    auto calling = head;
    calling.insert(calling.end(), {
                                      0x50036, 1, 5, 0, 2, // function %5
                                      0x200F8, 3,          // label
                                      0x40039, 1, 4, 7,    // call %7, which is nowhere
                                      0x100FD, 0x10038,    // return, function end
                                  });
    std::string unknownVersion = module;
    // In a little-endian file byte 6 is the major version in the second word of the header, so
    // this asks for version 32.
    unknownVersion[6] = 0x20;
    // In turn: no SPIR-V at all, a header with nothing after it, a length that is not whole words
    // at the front and at the end, a last instruction that claims two words where one is left, the
    // unknown version, an entry point without a function, and a call of a function that does not
    // exist.
    const std::string refused[] = {
        std::string(1000, 'x'),
        module.substr(0, 20),
        module.substr(0, 23),
        module + std::string("\x01\x00\x00", 3),
        module + std::string("\x00\x00\x02\x00", 4),
        unknownVersion,
        bytesOf(head),
        bytesOf(calling),
    };
    for (const std::string& il : refused) {
        SCOPED_TRACE(&il - refused);
        cl_int iError = CL_SUCCESS;
        EXPECT_EQ(clCreateProgramWithIL(Context(), il.data(), il.size(), &iError), nullptr);
        EXPECT_EQ(iError, CL_INVALID_VALUE);

        const unsigned char* pBinary = reinterpret_cast<const unsigned char*>(il.data());
        const size_t uSize = il.size();
        const cl_device_id hDevice = Device();
        cl_int iStatus = CL_SUCCESS;
        // Only bytes that begin with SPIR-V's first header word are also offered as a binary,
        // where the code is CL_INVALID_BINARY, both for the call and for the device.
        if (il.starts_with("\x03\x02\x23\x07")) {
            EXPECT_EQ(clCreateProgramWithBinary(Context(), 1, &hDevice, &uSize, &pBinary, &iStatus, &iError), nullptr);
            EXPECT_EQ(iError, CL_INVALID_BINARY);
            EXPECT_EQ(iStatus, CL_INVALID_BINARY);
        }
    }

    // Tries each shorter length, byte by byte. Most cuts fall within an instruction or lose
    // something that is referred to; one that falls between complete parts may still make a
    // program.
    for (size_t uLength = 1; uLength < module.size(); ++uLength) {
        SCOPED_TRACE(uLength);
        cl_int iError = CL_SUCCESS;
        const cl_program hProgram = Own(clCreateProgramWithIL(Context(), module.data(), uLength, &iError));
        if (!hProgram) {
            EXPECT_EQ(iError, CL_INVALID_VALUE);
            continue;
        }
        // Such a program may build or not, but a failure must be an ordinary one with a log. A
        // crash of the front end would end the test here.
        const cl_int iBuilt = Build(hProgram);
        if (iBuilt == CL_SUCCESS) {
            size_t uKernels = 1;
            EXPECT_CL(clGetProgramInfo(hProgram, CL_PROGRAM_NUM_KERNELS, sizeof(uKernels), &uKernels, nullptr));
            EXPECT_EQ(uKernels, 0u) << "a part of the module cannot hold its kernels";
        } else {
            EXPECT_EQ(iBuilt, CL_BUILD_PROGRAM_FAILURE);
            EXPECT_THAT(BuildText(hProgram, CL_PROGRAM_BUILD_LOG), Not(IsEmpty()));
        }
    }
}

// Modules that are whole but break the rules of SPIR-V are taken, and their build and compile fail with the validator's
// word on them: the translator trusts its input, and would crash, never end or make a kernel that does.
TEST_F(FromSPIRV, AnInvalidModuleFailsItsBuildWithTheValidatorsMessage)
{
    // pszFault names the case in the trace and is also the text that the log must contain. In each
    // module the instruction lengths add up and the functions are all there, so creation takes it
    // and only the rule in question is broken.
    const struct {
        const char* pszFault;
        std::vector<uint32_t> words;
    } kModules[] = {
        {"Vector access is out of bounds, vector size is 3, but access index is 3",
         {
             0x07230203, 0x00010000, 0,       13,  0,           // header, with 13 ids
             0x20011,    4,          0x20011, 6,   0x20011, 11, // capabilities Addresses, Kernel, Int64
             0x3000E,    2,          2,                         // memory model Physical64, OpenCL
             0x5000F,    6,          1,       'k', 2,           // entry point k, %1, using %2
             0x40047,    2,          11,      28,               // %2 is the global id
             0x30047,    2,          22,                        // %2 is constant
             0x20013,    3,                                     // %3 void
             0x40015,    4,          64,      0,                // %4 ulong
             0x40017,    5,          4,       3,                // %5 ulong3
             0x40020,    6,          1,       5,                // %6 input ulong3*
             0x40020,    7,          5,       4,                // %7 global ulong*
             0x40021,    8,          3,       7,                // %8 void(global ulong*)
             0x4003B,    6,          2,       1,                // %2 the input variable
             0x50036,    3,          1,       0,   8,           // function %1
             0x30037,    7,          9,                         // parameter %9
             0x200F8,    10,                                    // label
             0x4003D,    5,          11,      2,                // %11 = the global id
             0x50051,    4,          12,      11,  3,           // %12 = its fourth of three
             0x3003E,    9,          12,                        // store %12 to %9
             0x100FD,    0x10038,                               // return, function end
         }},
        {"Illegal number of components (16388) for TypeVector",
         {
             0x07230203, 0x00010000, 0,       11,    0,     // header, with 11 ids
             0x20011,    4,          0x20011, 6,            // capabilities Addresses and Kernel
             0x3000E,    2,          2,                     // memory model Physical64, OpenCL
             0x4000F,    6,          1,       'k',          // entry point k, %1
             0x20013,    2,                                 // %2 void
             0x40015,    3,          32,      0,            // %3 uint
             0x40017,    4,          3,       16388,        // %4 uint16388
             0x40020,    5,          5,       3,            // %5 global uint*
             0x40021,    6,          2,       5,            // %6 void(global uint*)
             0x3002E,    4,          7,                     // %7 = a null uint16388
             0x50036,    2,          1,       0,     6,     // function %1
             0x30037,    5,          8,                     // parameter %8
             0x200F8,    9,                                 // label
             0x50051,    3,          10,      7,     16000, // %10 = a component of %7
             0x3003E,    8,          10,                    // store %10 to %8
             0x100FD,    0x10038,                           // return, function end
         }},
        {"End of input reached while decoding OpTypeImage",
         {
             0x07230203, 0x00010000, 0,       7,   0,              // header, with 7 ids
             0x20011,    4,          0x20011, 6,   0x20011, 13,    // capabilities Addresses, Kernel, ImageBasic
             0x3000E,    2,          2,                            // memory model Physical64, OpenCL
             0x4000F,    6,          1,       'k',                 // entry point k, %1
             0x20013,    2,                                        // %2 void
             0x70019,    3,          2,       1,   0,       0,  0, // %3 a 2D image, without sampling, format or access
             0x40021,    4,          2,       3,                   // %4 void(%3)
             0x50036,    2,          1,       0,   4,              // function %1
             0x30037,    3,          5,                            // parameter %5
             0x200F8,    6,                                        // label
             0x100FD,    0x10038,                                  // return, function end
         }},
    };
    for (const auto& module : kModules) {
        SCOPED_TRACE(module.pszFault);
        const size_t uSize = module.words.size() * sizeof(uint32_t);
        cl_int iError = 1;
        const cl_program hProgram = Own(clCreateProgramWithIL(Context(), module.words.data(), uSize, &iError));
        // Stops if creation refuses the module, for then the fault would never get to the
        // validator.
        ASSERT_CL(iError);
        EXPECT_EQ(Build(hProgram), CL_BUILD_PROGRAM_FAILURE);
        EXPECT_EQ(BuildStatus(hProgram), CL_BUILD_ERROR);
        EXPECT_THAT(BuildText(hProgram, CL_PROGRAM_BUILD_LOG), HasSubstr(module.pszFault));
        // The compile is tried on the program whose build has just failed. It has a failure code
        // of its own, and its log must name the fault again.
        EXPECT_EQ(clCompileProgram(hProgram, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
                  CL_COMPILE_PROGRAM_FAILURE);
        EXPECT_THAT(BuildText(hProgram, CL_PROGRAM_BUILD_LOG), HasSubstr(module.pszFault));
    }
}
