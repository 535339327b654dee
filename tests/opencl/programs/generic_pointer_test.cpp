// Generic pointers find the address space that they point into, in a kernel and in a function of a library.
#include "tests/opencl/programs/program_fixture.h"

using namespace testing;
using GenericPointers = ProgramTest;

namespace {

// The values of OpenCL C's CLK_LOCAL_MEM_FENCE and CLK_GLOBAL_MEM_FENCE.
constexpr cl_int kLocalFence = 1;
constexpr cl_int kGlobalFence = 2;

// What a kernel learns of a pointer: whether to_global, to_local and to_private give it back, and its fence.
constexpr cl_int4 kGlobal = {{1, 0, 0, kGlobalFence}};
constexpr cl_int4 kLocal = {{0, 1, 0, kLocalFence}};
constexpr cl_int4 kPrivate = {{0, 0, 1, 0}}; // no fence orders private memory

std::vector<cl_int> Flat(std::initializer_list<cl_int4> values)
{
    std::vector<cl_int> flat;
    for (const cl_int4& value : values)
        flat.insert(flat.end(), std::begin(value.s), std::end(value.s));
    return flat;
}

} // namespace

// Each work-item of a group takes another kind of pointer, one of them kept in a program-scope variable, and the kernel
// runs with and without a barrier, so that its work-items run on the thread's stack and on stacks of their own.
TEST_F(GenericPointers, KnowTheAddressSpaceThatTheyPointInto)
{
    constexpr size_t kKinds = 6;
    const std::vector<cl_int> expected = Flat({kGlobal, kGlobal, kGlobal, kLocal, kLocal, kPrivate});
    for (const char* pszOptions : {"-cl-std=CL3.0", "-cl-std=CL3.0 -DBARRIER"}) {
        SCOPED_TRACE(pszOptions);
        const cl_kernel hKernel = Kernel(Built(R"(
            global int variable;
            generic int* global pointerToVariable = &variable;
            kernel void k(global int4* out, global int* buffer, global int* shared, local int* argument)
            {
                local int own[2];
                int mine[2] = {0, 0};
                generic int* const pointers[] = {buffer + 1, pointerToVariable, shared, own + 1, argument + 1, mine + 1};
                const size_t id = get_global_id(0);
                generic int* p = pointers[get_local_id(0)];
            #ifdef BARRIER
                barrier(CLK_LOCAL_MEM_FENCE);
            #endif
                out[id] = (int4)(to_global(p) == p, to_local(p) == p, to_private(p) == p, get_fence(p));
                if (to_global(p))
                    atomic_inc(to_global(p));
            })",
                                               pszOptions));
        auto* piShared = static_cast<cl_int*>(clSVMAlloc(Context(), CL_MEM_READ_WRITE, sizeof(cl_int), 0));
        *piShared = 10;
        const cl_mem hOut = NewBuffer(std::vector<cl_int>(4 * 2 * kKinds, 7));
        const cl_mem hBuffer = NewBuffer(std::vector<cl_int>{0, 20});
        SetArgs(hKernel, hOut, hBuffer);
        ASSERT_CL(clSetKernelArgSVMPointer(hKernel, 2, piShared));
        ASSERT_CL(SetArg(hKernel, 3, LocalBytes{2 * sizeof(cl_int)}));
        ASSERT_CL(Enqueue(hKernel, {2 * kKinds}, {kKinds}));

        const std::vector<cl_int> out = Read<cl_int>(hOut);
        EXPECT_EQ(std::vector(out.begin(), out.begin() + 4 * kKinds), expected);
        EXPECT_EQ(std::vector(out.begin() + 4 * kKinds, out.end()), expected);
        EXPECT_THAT(Read<cl_int>(hBuffer), ElementsAre(0, 22));
        ASSERT_CL(clEnqueueSVMMap(Queue(), CL_TRUE, CL_MAP_READ, piShared, sizeof(cl_int), 0, nullptr, nullptr));
        EXPECT_EQ(*piShared, 12);
        ASSERT_CL(clEnqueueSVMUnmap(Queue(), piShared, 0, nullptr, nullptr));
        clFinish(Queue());
        clSVMFree(Context(), piShared);
    }
}

TEST_F(GenericPointers, KnowTheirAddressSpaceInAFunctionOfALibrary)
{
    const cl_program hLibrary = Program(R"(
        int4 classify(generic int* p)
        {
            return (int4)(to_global(p) == p, to_local(p) == p, to_private(p) == p, get_fence(p));
        })");
    const cl_program hMain = Program(R"(
        int4 classify(generic int* p);
        kernel void k(global int4* out)
        {
            local int own;
            int mine = 0;
            out[0] = classify((generic int*)out);
            out[1] = classify(&own);
            out[2] = classify(&mine);
        })");
    for (const cl_program hProgram : {hLibrary, hMain})
        ASSERT_CL(clCompileProgram(hProgram, 0, nullptr, "-cl-std=CL3.0", 0, nullptr, nullptr, nullptr, nullptr));
    cl_int iError = 1;
    const cl_program hLinkedLibrary =
        Own(clLinkProgram(Context(), 0, nullptr, "-create-library", 1, &hLibrary, nullptr, nullptr, &iError));
    ASSERT_CL(iError);
    const cl_program ahInputs[] = {hMain, hLinkedLibrary};
    const cl_program hLinked =
        Own(clLinkProgram(Context(), 0, nullptr, nullptr, 2, ahInputs, nullptr, nullptr, &iError));
    ASSERT_CL(iError) << BuildText(hLinked, CL_PROGRAM_BUILD_LOG);

    const cl_kernel hKernel = Kernel(hLinked);
    const cl_mem hOut = NewBuffer(std::vector<cl_int>(4 * 3, 7));
    SetArgs(hKernel, hOut);
    ASSERT_CL(Enqueue(hKernel));
    EXPECT_EQ(Read<cl_int>(hOut), Flat({kGlobal, kLocal, kPrivate}));
}
