// What clSetKernelArg takes for each kind of argument of a real kernel.
#include "tests/opencl/programs/program_fixture.h"

using namespace testing;
using Arguments = ProgramTest;

// A memory object reaches only an argument of its own type: the kernel would read any other as that type.
TEST_F(Arguments, EachKindTakesOnlyAnObjectOfItsOwnType)
{
    // The body uses all eleven parameters, but the kernel is never launched here: the test is
    // about setting its arguments. The pipe parameter needs OpenCL C 2.0 or later, hence the
    // version in the options.
    const cl_kernel hKernel = Kernel(Built(R"(
        kernel void k(global int* buffer, constant int* table, read_only pipe int p, read_only image1d_t i1,
                      read_only image1d_buffer_t i1b, read_only image1d_array_t i1a, read_only image2d_t i2,
                      read_only image2d_array_t i2a, read_only image3d_t i3, sampler_t s, local int* scratch)
        {
            int v;
            read_pipe(p, &v);
            const int2 at = (int2)(0, 0);
            scratch[0] = v + table[0] + read_imagei(i1, 0).x + read_imagei(i1b, 0).x + read_imagei(i1a, at).x +
                         read_imagei(i2, at).x + read_imagei(i2a, (int4)(0)).x + read_imagei(i3, (int4)(0)).x +
                         read_imagei(i2, s, at).x;
            buffer[0] = scratch[0];
        })",
                                           "-cl-std=CL3.0"));
    // The values double as argument indices of the kernel, so their order must be that of its
    // parameters. They also label the objects below by the argument that each one fits.
    enum Argument {
        kBuffer,
        kTable,
        kPipe,
        kImage1D,
        kImage1DBuffer,
        kImage1DArray,
        kImage2D,
        kImage2DArray,
        kImage3D,
        kSampler,
        kLocal,
        kArgumentCount
    };

    const cl_image_format sFormat{CL_R, CL_SIGNED_INT32};
    const cl_mem hBuffer = NewBuffer(64);
    // In the order of kImage1D to kImage3D, because the loop below turns a position in this array
    // into an Argument.
    const cl_mem_object_type aeImageTypes[] = {CL_MEM_OBJECT_IMAGE1D,       CL_MEM_OBJECT_IMAGE1D_BUFFER,
                                               CL_MEM_OBJECT_IMAGE1D_ARRAY, CL_MEM_OBJECT_IMAGE2D,
                                               CL_MEM_OBJECT_IMAGE2D_ARRAY, CL_MEM_OBJECT_IMAGE3D};
    // OpenCL's codes are zero or negative, so a call that leaves this 1 untouched fails the check
    // that follows it.
    cl_int iError = 1;
    // The first 32 of the buffer's 64 bytes. A sub-buffer must be taken wherever a buffer is.
    const cl_buffer_region sRegion{0, 32};
    const cl_mem hSubBuffer = Own(clCreateSubBuffer(hBuffer, 0, CL_BUFFER_CREATE_TYPE_REGION, &sRegion, &iError));
    ASSERT_CL(iError);
    std::vector<std::pair<Argument, cl_mem>> objects = {{kBuffer, hBuffer}, {kBuffer, hSubBuffer}};
    objects.emplace_back(kPipe, Own(clCreatePipe(Context(), 0, sizeof(cl_int), 4, nullptr, &iError)));
    ASSERT_CL(iError);
    for (const cl_mem_object_type& eType : aeImageTypes) {
        // One size serves all six types: width 4, height 2, depth 2 and two layers. The image on
        // the buffer needs 4 texels of 4 bytes, 16 of its 64 bytes.
        cl_image_desc sDesc{eType, 4, 2, 2, 2};
        sDesc.buffer = eType == CL_MEM_OBJECT_IMAGE1D_BUFFER ? hBuffer : nullptr;
        // The address of eType gives its index, so the loop must bind by reference; a copy would
        // lie outside the array. CL_MEM_OBJECT_IMAGE2D is at index 3, and kImage1D + 3 is
        // kImage2D.
        objects.emplace_back(Argument(kImage1D + (&eType - aeImageTypes)), Image(sFormat, sDesc, nullptr));
    }
    const cl_sampler hSampler = clCreateSampler(Context(), CL_FALSE, CL_ADDRESS_NONE, CL_FILTER_NEAREST, nullptr);

    // A constant argument takes a buffer, as a global one does.
    const auto takes = [](Argument eArgument, Argument eObject) {
        return eObject == eArgument || (eArgument == kTable && eObject == kBuffer);
    };
    for (int iArgument = 0; iArgument < kArgumentCount; ++iArgument) {
        const Argument eArgument = Argument(iArgument);
        for (const auto& [eObject, hObject] : objects) {
            // The local and sampler arguments come first because no memory object suits them, and
            // each has its own error code.
            const cl_int iWanted = eArgument == kLocal         ? CL_INVALID_ARG_VALUE
                                   : eArgument == kSampler     ? CL_INVALID_SAMPLER
                                   : takes(eArgument, eObject) ? CL_SUCCESS
                                                               : CL_INVALID_MEM_OBJECT;
            EXPECT_EQ(SetArg(hKernel, iArgument, hObject), iWanted)
                << "argument " << iArgument << ", object " << eObject;
        }
        // A sampler handle has the size of a memory object's handle, so only the check of the
        // object's kind can tell them apart.
        const cl_int iWanted = eArgument == kSampler ? CL_SUCCESS
                               : eArgument == kLocal ? CL_INVALID_ARG_VALUE
                                                     : CL_INVALID_MEM_OBJECT;
        EXPECT_EQ(SetArg(hKernel, iArgument, hSampler), iWanted) << "argument " << iArgument << ", the sampler";

        // Only a buffer may be NULL, whether arg_value is NULL or points to a NULL handle.
        const cl_int iWantedNull = eArgument == kBuffer || eArgument == kTable ? CL_SUCCESS
                                   : eArgument == kSampler                     ? CL_INVALID_SAMPLER
                                   : eArgument == kLocal                       ? CL_INVALID_ARG_VALUE
                                                                               : CL_INVALID_MEM_OBJECT;
        EXPECT_EQ(SetArg(hKernel, iArgument, cl_mem{}), iWantedNull) << "argument " << iArgument << ", a NULL handle";
        // For a local argument a null value is the correct form and the size is the number of
        // bytes to reserve, so this call would succeed there.
        if (eArgument != kLocal) {
            EXPECT_EQ(clSetKernelArg(hKernel, iArgument, sizeof(cl_mem), nullptr), iWantedNull)
                << "argument " << iArgument << ", no value";
        }
    }
    // The loop left the table NULL and the local argument without a size, so these calls show that
    // both still take a good value after the refused ones.
    EXPECT_CL(SetArg(hKernel, kTable, hBuffer));
    EXPECT_CL(SetArg(hKernel, kLocal, LocalBytes{4}));
    EXPECT_CL(clReleaseSampler(hSampler));

    // An SVM pointer, or NULL, reaches only a pointer to global or constant memory.
    void* pvShared = clSVMAlloc(Context(), CL_MEM_READ_WRITE, 64, 0);
    ASSERT_NE(pvShared, nullptr);
    for (int iArgument = 0; iArgument < kArgumentCount; ++iArgument) {
        const cl_int iWanted = iArgument == kBuffer || iArgument == kTable ? CL_SUCCESS : CL_INVALID_ARG_VALUE;
        // The cast gives both elements the type void*, without which the list's type could not be
        // deduced.
        for (void* pvPointer : {pvShared, static_cast<void*>(nullptr)}) {
            EXPECT_EQ(clSetKernelArgSVMPointer(hKernel, iArgument, pvPointer), iWanted)
                << "argument " << iArgument << (pvPointer ? ", an SVM pointer" : ", NULL");
        }
    }
    clSVMFree(Context(), pvShared);
}
