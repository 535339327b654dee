// A real program for the targets of binaries and cache files to start from.
#pragma once

#include "sim/services/control.h"
#include "tests/fuzz/fuzzing.h"

#include <CL/cl.h>

inline std::vector<uint8_t> BuildSoundBinary()
{
    sim::CaptureMessages();
    cl_device_id hDevice = nullptr;
    clGetDeviceIDs(nullptr, CL_DEVICE_TYPE_GPU, 1, &hDevice, nullptr);
    const cl_context hContext = clCreateContext(nullptr, 1, &hDevice, nullptr, nullptr, nullptr);
    const char* pszSource =
        "kernel void k(global int* p, float2 v, local int* l) { l[0] = v.y; printf(\"%d\", p[l[1]]); }";
    const cl_program hProgram = clCreateProgramWithSource(hContext, 1, &pszSource, nullptr, nullptr);
    // The results of the calls above are not checked one by one. A failure there leaves a null
    // handle, with which the build does not succeed.
    Require(clBuildProgram(hProgram, 0, nullptr, "", nullptr, nullptr) == CL_SUCCESS, "the sound program builds");

    size_t uSize = 0;
    clGetProgramInfo(hProgram, CL_PROGRAM_BINARY_SIZES, sizeof(uSize), &uSize, nullptr);
    std::vector<uint8_t> binary(uSize);
    uint8_t* pBinary = binary.data();
    // The query takes an array of pointers, one for each device. With a single device, pBinary
    // itself is that array, and the size passed is that of one pointer.
    clGetProgramInfo(hProgram, CL_PROGRAM_BINARIES, sizeof(pBinary), &pBinary, nullptr);
    clReleaseProgram(hProgram);
    clReleaseContext(hContext);
    return binary;
}
