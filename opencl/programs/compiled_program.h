// Ownership of compiled programs. The front end or the binary reader fills one; a program and its kernels share it.
// Finalising a kernel is the only later change, and happens under the program's mutex.
#pragma once

#include "platform/cvxwriter.h"

#include <memory>

// Both leave the record itself to the caller. Without a context they make a temporary one.
void OCL_FreeCompiledKernel(OCL_CompiledKernel& sKernel, CorvexContext* hCorvex);
void OCL_FreeCompiledProgram(OCL_CompiledProgram& sCompiled, CorvexContext* hCorvex);

using CompiledProgramPtr = std::shared_ptr<OCL_CompiledProgram>;

// A zeroed record that frees its contents with its last owner; null when the host is out of memory.
CompiledProgramPtr OCL_NewCompiledProgram();

// Both blocks are released with free.
void* OCL_CallocCallback(size_t uSize);
void* OCL_MallocCallback(size_t uSize);
