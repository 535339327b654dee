// Ownership of compiled programs. The front end or the binary reader fills one; a program and its kernels share it.
// Finalising a kernel is the only later change, and happens under the program's mutex.
#pragma once

#include "platform/cvxwriter.h"

#include <memory>

using CompiledProgramPtr = std::shared_ptr<OCL_CompiledProgram>;

// A zeroed record that frees its contents with its last owner; null when the host is out of memory.
CompiledProgramPtr OCL_NewCompiledProgram();

// Both blocks are released with free.
void* OCL_CallocCallback(size_t uSize);
void* OCL_MallocCallback(size_t uSize);
