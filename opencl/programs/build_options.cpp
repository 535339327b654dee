#include "opencl/programs/build_options.h"

#include "opencl/core/global_context.h"
#include "opencl/programs/program.h"

namespace {

constexpr std::string_view kPrivateSPIRVMarker = "-cl-qav-spirv";

bool Contains(std::string_view text, std::string_view part)
{
    return text.find(part) != text.npos;
}

void OCL_AppendOption(std::string& options, std::string_view option)
{
    if (!Contains(options, option))
        options += option;
}

} // namespace

std::string OCL_PrepareBuildOptions(const OCL_Program& sProgram, const char* pszCallerOptions)
{
    std::string options(sProgram.bImpliesSPIRV ? "-x spirv " : "");
    options += pszCallerOptions ? pszCallerOptions : "";

    if (Contains(options, "-cl-arm-non-uniform-work-group-size"))
        OCL_AppendOption(options, " -cl-std=CL3.0");
    if (Contains(options, kPrivateSPIRVMarker))
        OCL_AppendOption(options, " -x spirv");
    for (size_t uAt; (uAt = options.find(kPrivateSPIRVMarker)) != options.npos;)
        options.erase(uAt, kPrivateSPIRVMarker.size());
    if (OCL_GetSettings().bUseFastRelaxedMath)
        OCL_AppendOption(options, " -cl-fast-relaxed-math");
    return options;
}

bool OCL_OptionsNameIL(std::string_view options)
{
    return Contains(options, "-x spir");
}
