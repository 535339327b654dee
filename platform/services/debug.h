// The services' debug print.
#pragma once

#include <cstdint>

enum class DebugLevel : uint32_t { Fatal = 1, Error = 2, Warning = 4 };

// The attribute has the compiler check the arguments from the fifth on against pszFormat.
extern "C" void ZOLSRVDebugPrintf(DebugLevel eLevel, const char* pszFile, uint32_t uLine, const char* pszFormat, ...)
    __attribute__((format(printf, 4, 5), cold));
