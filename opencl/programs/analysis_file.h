// OpenCLShaderAnalysis.xml, which describes every build and every kernel to outside tools. Each record is written
// under the file's mutex, and the file is open only meanwhile.
#pragma once

#include "opencl/core/object_mutex.h"
#include "opencl/core/objects.h"

#include <cstdio>
#include <memory>
#include <string>

struct OCL_CompiledProgram;
struct OCL_GlobalContext;

struct OCL_AnalysisFile {
    OCL_Mutex sMutex;
    std::string path = "OpenCLShaderAnalysis.xml";
    bool bEnded = false; // the closing tag is written, so no record may follow
};

// They write the header, making gc.psAnalysisFile, and the closing tag. Without the hint they do nothing.
void OCL_OpenShaderAnalysisFile(OCL_GlobalContext& gc);
void OCL_CloseShaderAnalysisFile(OCL_GlobalContext& gc);

void OCL_WriteKernelAnalysis(const OCL_Kernel& sKernel);

// The record of one build. It holds the file's mutex from its opening part until it is destroyed.
class ProgramAnalysisRecord {
public:
    ProgramAnalysisRecord(const OCL_Program& sProgram, const std::string& options);
    ProgramAnalysisRecord(const ProgramAnalysisRecord&) = delete;
    ProgramAnalysisRecord& operator=(const ProgramAnalysisRecord&) = delete;
    ~ProgramAnalysisRecord();

    void OCL_WriteProgramAnalysis(const OCL_CompiledProgram* psCompiled, uint32_t uProgramId);

private:
    ScopedLock m_lock;
    FILE* m_psFile = nullptr;
    uint64_t m_uStartTime = 0;
};
