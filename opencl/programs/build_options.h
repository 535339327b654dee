// The rewriting of the option text that the application gives to a build or a compile.
#pragma once

#include <string>

#include "opencl/programs/program.h"

std::string OCL_PrepareBuildOptions(const OCL_Program& sProgram, const char* pszCallerOptions);

// Whether the options tell the front end that its input is IL.
bool OCL_OptionsNameIL(std::string_view options);

// Each entry point takes the options of its own stage: a build or a compile none of those that only make or shape a
// library, a link nothing but those and the options of the link of an executable. Answers the stage's error code.
cl_int OCL_CheckStageOptions(const char* pszOptions, BuildStage eStage);

// Kernels compiled for OpenCL C 2.0 or later, and kernels from SPIR-V, may be launched with a last work-group that is
// smaller than the others, unless the options ask for uniform ones.
bool OCL_AllowsNonUniformGroups(const OCL_Program& sProgram, std::string_view options);
