// Three small helpers that both libraries export for their host programs, and the reader of the distribution id
// behind one of them. Any thread may call them.
#pragma once

#include "common/services/export.h"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>

// With a latch, a held key is reported once.
NJ_EXPORT bool IsKeyPressed(uint32_t uKeyId, uint8_t* puLatch);
NJ_EXPORT int LinuxGetTime(char* pszBuffer, size_t uSize);
NJ_EXPORT const char* LinuxGetOsName();

// The distribution id from the text of an os-release file: the first line that starts with "ID=", without its double
// quotes and without any "ID=" in it, its newline kept. None when no line starts so.
std::optional<std::string> OsReleaseId(std::istream& text);
