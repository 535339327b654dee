// Writable program-scope variables: the driver allocates, fills and relocates their buffer, for a built program, one
// loaded from its binary and one found in the kernel cache.
#include "tests/opencl/programs/program_fixture.h"

using namespace testing;

namespace {

// The two kernels are a pair: count changes the variables and sets unset, which has no initial
// value, and report follows unset, so count has to be launched first. In count only the work-item
// with global id 0 writes the variables that are not atomic, so no two work-items race on them.
const std::string kVariables = R"(
    typedef struct { char c; long l; float f[2]; } Record;
    global atomic_int counter = ATOMIC_VAR_INIT(5);
    global int table[4] = {10, 20, 30, 40};
    global int zeros[3];
    global Record record = {'r', 1L << 40, {1.5f, -2.5f}};
    global int* global second = &table[1];
    global int* global unset;
    static global int hidden = 7;

    kernel void count(int step)
    {
        atomic_fetch_add(&counter, step);
        if (get_global_id(0) == 0) {
            zeros[1] += 3;
            hidden *= 2;
            record.l += 1;
            unset = &zeros[2];
        }
    }

    kernel void report(global long* out)
    {
        static global int calls;
        *unset += 1;
        const long seen[] = {atomic_load(&counter), table[3], zeros[1], zeros[2], hidden, record.c, record.l,
                             record.f[1] * 10, *second, second - table, ++calls};
        for (int i = 0; i < 11; ++i)
            out[i] = seen[i];
    })";

class ProgramData : public ProgramTest {
protected:
    // Two launches of each kernel, so that the variables keep their values from one launch to the next.
    std::vector<cl_long> Run(cl_program hProgram)
    {
        const cl_kernel hCount = Kernel(hProgram, "count");
        const cl_kernel hReport = Kernel(hProgram, "report");
        const cl_mem hOut = NewBuffer(std::vector<cl_long>(11));
        SetArgs(hCount, 2);
        SetArgs(hReport, hOut);
        for (int i = 0; i < 2; ++i) {
            EXPECT_CL(Enqueue(hCount, {50}, {10}));
            // One work-item by default, so calls and *unset grow by exactly 1 in a launch.
            EXPECT_CL(Enqueue(hReport));
        }
        return Read<cl_long>(hOut);
    }

    // In the order of seen[], after the second report. A launch of count adds 50 * 2 = 100 to
    // counter, so 5 becomes 205; zeros[1] gains 3 twice, hidden goes 7, 14, 28, and zeros[2] is
    // raised through unset once by each report.
    const std::vector<cl_long> m_expected = {5 + 2 * 100, 40, 6, 2, 28, 'r', (1l << 40) + 2, -25, 20, 1, 2};
};

} // namespace

TEST_F(ProgramData, KeepTheirValuesThroughABinaryAndTheCache)
{
    // Set before the first build, so that this build can leave the entry that the last one finds.
    sim::SetHint("EnableKernelBlobCache", 1);
    const cl_program hBuilt = Built(kVariables, "-cl-std=CL2.0");
    size_t uSize = 0;
    ASSERT_CL(clGetProgramBuildInfo(hBuilt, Device(), CL_PROGRAM_BUILD_GLOBAL_VARIABLE_TOTAL_SIZE, sizeof(uSize),
                                    &uSize, nullptr));
    // A lower bound, as calls and padding may add to it: table 16, record 24 (c padded to 8, l 8,
    // f 8), zeros 12, two pointers 16, counter and hidden 8, which is 76 bytes with 64-bit
    // pointers.
    EXPECT_GE(uSize, 4 * sizeof(cl_int) + 24 + 3 * sizeof(cl_int) + 2 * sizeof(void*) + 2 * sizeof(cl_int));
    const std::string binary = BinaryOf(hBuilt);
    EXPECT_EQ(Run(hBuilt), m_expected);

    // If this program shared the buffer of hBuilt, counter would go on from 205 and end at 405.
    const cl_program hLoaded = FromBinary(binary);
    ASSERT_CL(Build(hLoaded));
    EXPECT_EQ(Run(hLoaded), m_expected) << "a program from a binary starts with the initial values";

    const auto stored = std::filesystem::directory_iterator(".shaders");
    const size_t uEntries = std::distance(begin(stored), end(stored));
    EXPECT_EQ(Run(Built(kVariables, "-cl-std=CL2.0")), m_expected) << "a program from the cache";
    // std::distance used up the first iterator, so the directory is listed anew. An equal count
    // shows that the last build stored no further entry.
    const auto after = std::filesystem::directory_iterator(".shaders");
    EXPECT_EQ(std::distance(begin(after), end(after)), uEntries);
}

TEST_F(ProgramData, AddressThatCannotBeRelocatedIsRefused)
{
    const cl_program hProgram = Program(R"(
        constant int fixed = 1;
        constant int* global pointer = &fixed;
        kernel void k(global int* out) { *out = *pointer; })");
    EXPECT_EQ(Build(hProgram, "-cl-std=CL2.0"), CL_BUILD_PROGRAM_FAILURE);
    EXPECT_THAT(BuildText(hProgram, CL_PROGRAM_BUILD_LOG), HasSubstr("'pointer'"));
}
