// Kernel printf: the GPU stores records, and the thread that completes the launch formats them.
#pragma once

#include "opencl/core/objects.h"

#include <cstdint>
#include <cstdio>
#include <span>

struct OCL_DeviceMemInfo;

inline constexpr uint32_t kPrintfBufferSize = 0x100000;

// Prints every record of a buffer that the CPU can see; false, after what came before it, at the first bad one.
bool OCL_PrintRecords(std::span<const uint8_t> buffer, std::span<const char* const> formats, FILE* psOut);

void OCL_CompletePrintf(const OCL_Kernel& sKernel, OCL_DeviceMemInfo* psBuffer, const void* pvMapping,
                        OCL_CommandQueue& sQueue);
