// The driver's own binary form of a compiled program, which applications and the cache store.
#pragma once

#include "opencl/programs/compiled_program.h"
#include "opencl/programs/hashes.h"

#include <vector>

inline constexpr std::string_view kProgramBinarySignature = "NJOCL program v1.0\r\n";
static_assert(kProgramBinarySignature.size() == 20);

enum class Checksum : bool { Without, With };

// Finalises the kernels that have no code yet. Empty after a failure.
std::vector<uint8_t> OCL_CreateProgramBinary(OCL_CompiledProgram& sCompiled, Checksum eChecksum);

bool OCL_HasValidChecksum(ByteSpan binary);

// Null for a binary that is damaged or not the driver's. Nothing outside the span is read.
CompiledProgramPtr OCL_ReadProgramBinary(ByteSpan binary, Checksum eChecksum);
