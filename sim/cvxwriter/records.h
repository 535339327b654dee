// Fills the driver's records, with blocks from malloc. When one cannot be had these throw std::bad_alloc, and leave the
// record in a state that the driver can free.
#pragma once

#include "sim/cvxwriter/kernel_description.h"

namespace sim::cvx {

// With a terminating NUL that the size does not count.
char* CopyBytes(std::string_view bytes);

void SetIntermediate(OCL_CompiledProgram& sProgram, std::string_view bitcode, OCL_BinaryType eType);
void SetKernels(OCL_CompiledProgram& sProgram, std::span<const KernelSignature> kernels,
                const OCL_CompileSettings& sSettings);
void SetProgramData(OCL_CompiledProgram& sProgram, const ProgramData& sData);
void SetCode(OCL_CompiledKernel& sKernel, const KernelLayout& sLayout, std::string_view sharedObject);

} // namespace sim::cvx
