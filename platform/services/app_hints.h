// Application hints: the driver's configuration.
#pragma once

#include "platform/services/types.h"

enum class HintModule : uint32_t { GLES1 = 2, OpenCL = 10 };
enum class HintType : uint32_t { String = 1, U32 = 3, Bool = 6 };

// The room that the result of a string hint needs. Its default is the text itself.
inline constexpr size_t kHintStringSize = 256;

extern "C" {
void ZOLSRVCreateAppHintState(HintModule eModule, const char* pszAppName, ZOLSRV_HINT_STATE* phState);
void ZOLSRVFreeAppHintState(HintModule eModule, ZOLSRV_HINT_STATE hState);
// Stores the value or the default (one byte for a bool), and returns whether the key was present.
bool ZOLSRVGetAppHint(ZOLSRV_HINT_STATE hState, const char* pszKey, HintType eType, const void* pvDefault,
                      void* pvResult);
}
