/*
 * Formats the message of a failed check behind a fixed prefix and throws it with its result code,
 * which ends the compile.
 */
#include "common/pdsc/compile_error.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>

void psc::Fail(PSCResult eResult, const char* pszFormat, ...)
{
    constexpr std::string_view kPrefix = "PSC ERROR: ";
    CompileError sError{eResult, {}};
    kPrefix.copy(sError.acMessage.data(), kPrefix.size());

    va_list arguments;
    va_start(arguments, pszFormat);
    // vsnprintf cuts a long message short and keeps it terminated.
    std::vsnprintf(sError.acMessage.data() + kPrefix.size(), sError.acMessage.size() - kPrefix.size(), pszFormat,
                   arguments);
    va_end(arguments);
    throw sError;
}
