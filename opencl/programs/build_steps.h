// What a build, a compile and a link have in common. They work on a ProgramBuild of their own, without the program's
// mutex, and publish it at the end.
#pragma once

#include "opencl/programs/program.h"

struct ProgramCallback {
    void(CL_CALLBACK* pfnNotify)(cl_program hProgram, void* pvUserData);
    void* pvUserData;

    bool IsValid() const { return pfnNotify || !pvUserData; }

    void Notify(OCL_Program& sProgram) const
    {
        if (pfnNotify)
            pfnNotify(&sProgram, pvUserData);
    }
};

// The message is for a list of more than one device.
cl_int OCL_CheckDeviceCount(cl_uint uDeviceCount, const cl_device_id* phDevices, const char* pszMessage);

// Starts a build or a compile: sets the status to in progress. The caller holds the program's mutex, and has done
// before whatever may throw. Kernels are made only under that mutex and only while no build is in progress, so either
// a build sees a kernel that the application holds and is refused, or the kernel comes from a build that has ended.
// CL_INVALID_OPERATION when the application holds a kernel of the program, or another build or compile runs.
cl_int OCL_BeginBuild(OCL_Program& sProgram);

// Logs a failure.
CompiledProgramPtr OCL_NewBuildOutput();

// The block for compiling the program's source or IL, specialised with those values, into the output.
OCL_CompileOptionsBlock OCL_SetupCompileInput(const OCL_Program& sProgram, const std::string& options,
                                              std::span<const OCL_SpecConstValue> specValues,
                                              OCL_CompiledProgram& sOutput);

// The caller holds the program's mutex. False when the host is out of memory.
bool OCL_CopyBuildLog(OCL_Program& sProgram, const OCL_CompiledProgram& sCompiled);

// Gives the build its buffer of program-scope variables, if it has any; false when that cannot be made.
bool OCL_SetupProgramGlobalBuffer(OCL_Device& sDevice, ProgramBuild& sBuild);
