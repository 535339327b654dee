// Text formatting for the stand-in's messages.
#pragma once

#include <cstdarg>
#include <string>

namespace sim {

std::string FormatText(const char* pszFormat, va_list args);

} // namespace sim
