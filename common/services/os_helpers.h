// Three small helpers that both libraries export for their host programs. Any thread may call them.
#pragma once

#include "common/services/export.h"

#include <cstddef>
#include <cstdint>

// With a latch, a held key is reported once.
NJ_EXPORT bool IsKeyPressed(uint32_t uKeyId, uint8_t* puLatch);
NJ_EXPORT int LinuxGetTime(char* pszBuffer, size_t uSize);
NJ_EXPORT const char* LinuxGetOsName();
