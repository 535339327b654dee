// Text formatting for the stand-in's messages.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace sim {

// The longest message, with its terminating zero; a longer one is cut.
inline constexpr size_t kMessageSize = 1024;

std::string FormatText(const char* pszFormat, va_list args);

} // namespace sim
