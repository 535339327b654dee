// Compiled programs in the binary cache, and the keys that they are stored under.
#pragma once

#include "opencl/programs/compiled_program.h"

// Over the intermediate code of the programs, the block's specialisation values, options and settings, and the
// identity of the driver.
uint64_t OCL_BlobCacheKey(std::span<const OCL_CompiledProgram* const> programs, const OCL_CompileOptionsBlock& sBlock);

// Both replace a damaged entry with a marker, which makes the next miss cheap.
CompiledProgramPtr OCL_LoadProgramFromBlobCache(uint64_t uKey);
bool OCL_IsProgramInBlobCache(uint64_t uKey);

// Records the key in the program even when nothing can be stored.
void OCL_StoreProgramToBlobCache(OCL_CompiledProgram& sCompiled, uint64_t uKey);
