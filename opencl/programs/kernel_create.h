// The making of kernels. An entry without code is finalised on the way, for which the caller holds the program's mutex.
#pragma once

#include "opencl/programs/kernel.h"

// The kernel of that name, with its children, registered as a handle of the program's context. Null on failure.
OCL_Ref<OCL_Kernel> OCL_CreateKernelForName(OCL_Program& sProgram, const ProgramBuild& sBuild, std::string_view name,
                                            cl_int& iError);

// A kernel that stands in for the source in launches. Null on failure, and for a program of some other kernel.
OCL_Ref<OCL_Kernel> OCL_CreateKernelVariant(CompiledProgramPtr psCompiled, const OCL_Kernel& sSource);
