// Programs: their source, IL or binary, and the result of the last build. The mutex guards the compiled program, the
// binary, the option text, the log and the specialisation values; the build status is read without it, but becomes
// "in progress" only under it, where kernels are made too.
#pragma once

#include "opencl/core/map.h"
#include "opencl/core/objects.h"
#include "opencl/core/ref_count.h"
#include "opencl/programs/compiled_program.h"

#include <atomic>
#include <span>
#include <string>
#include <vector>

struct OCL_DeviceMemInfo;

enum class ProgramOrigin { Source, IL, Binary, Link };

struct OCL_SpecConstInfo {
    std::vector<OCL_SpecConstant> constants; // fixed at creation
    std::vector<OCL_SpecConstValue> values;  // by the index of the constant; a build copies them as it begins
};

// What a build leaves behind. Every kernel keeps a copy, and so outlives a rebuild of its program.
struct ProgramBuild {
    CompiledProgramPtr psCompiled;
    std::string options;
    uint32_t uId = 0;                                  // the client-event job id; those of the kernels follow it
    std::shared_ptr<OCL_DeviceMemInfo> psGlobalBuffer; // null for a program without global data
    bool bNonUniformGroups = false; // the last work-group of a dimension may be smaller than the others
};

struct OCL_Program : _cl_program {
    OCL_Context* psContext = nullptr;
    OCL_Device* psDevice = nullptr;
    OCL_RefCount sRefCount;

    ProgramOrigin eOrigin = ProgramOrigin::Link;
    std::string source;
    std::vector<uint8_t> il;
    bool bImpliesSPIRV = false; // every build's options begin with the marker for SPIR-V
    OCL_SpecConstInfo sSpecConsts;

    OCL_Mutex sMutex{"Failed to create program mutex."};
    std::vector<uint8_t> binary; // the application's, or made for a query
    ProgramBuild sBuild;
    std::string buildLog;
    std::atomic<cl_build_status> iBuildStatus = CL_BUILD_NONE;
    std::atomic<cl_int> iBuildError = CL_SUCCESS;

    OCL_ObjectRegistry<OCL_Kernel> sKernels;
};

void OCL_DestroyProgram(OCL_Program* psProgram);

// Holds a program until its creator hands it to the application.
struct ProgramDeleter {
    void operator()(OCL_Program* psProgram) const { OCL_DestroyProgram(psProgram); }
};
using NewProgram = std::unique_ptr<OCL_Program, ProgramDeleter>;

// A registered program with one reference; null when the host is out of memory.
NewProgram OCL_CreateProgram(OCL_Context& sContext, ProgramOrigin eOrigin);
cl_program OCL_HandOutProgram(NewProgram psProgram);

bool OCL_IsProgramValid(OCL_Program* psProgram);
bool OCL_HoldsSPIRV(const OCL_Program& sProgram);
void OCL_DropReference(OCL_Program& sProgram);

// The caller holds the program's mutex for these three.
void OCL_DropCompiledProgram(OCL_Program& sProgram);
// The binary, made first when there is none; empty when none can be made.
std::span<const uint8_t> OCL_GetProgramBinary(OCL_Program& sProgram);
// The compiled program, read from the binary first when there is none; null without either.
const OCL_CompiledProgram* OCL_GetCompiledProgram(OCL_Program& sProgram);

enum class BuildStage { Build, Compile, Link };

// Both record the error code and the status, and answer the error code.
cl_int OCL_SetBuildResult(OCL_Program& sProgram, cl_int iError);
cl_int OCL_MapBuildResult(OCL_Program& sProgram, OCL_CompilerResult eResult, BuildStage eStage);
