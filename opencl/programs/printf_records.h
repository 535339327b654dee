// The formatting of the records that kernels leave in a printf buffer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

// Prints every record of a buffer that the CPU can see; false, after what came before it, at the first bad one.
bool OCL_PrintRecords(std::span<const uint8_t> buffer, std::span<const char* const> formats, FILE* psOut);
