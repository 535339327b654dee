// The driver's diagnostics. A message begins with the name of the function that reports it.
#pragma once

#include "platform/services/debug.h"

#define NJ_LOG(level, ...) ZOLSRVDebugPrintf(level, "", __LINE__, __VA_ARGS__)
#define NJ_ERROR(...) NJ_LOG(DebugLevel::Error, __VA_ARGS__)

// For the few failures to obtain memory or code space that leave a shader or special object unusable. It returns.
#define NJ_FATAL(...) NJ_LOG(DebugLevel::Fatal, __VA_ARGS__)
