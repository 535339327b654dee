/*
 * Rewrites the application's option text for the front end, and answers questions about such text.
 * The checks of a stage's options split the text into whole words, while the rewriting and the
 * other questions search it for substrings. Apart from the settings read during the rewriting,
 * nothing is shared, and a null text from the caller counts as an empty one.
 */
#include "opencl/programs/build_options.h"

#include "opencl/core/global_context.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <sstream>
#include <vector>

namespace {

constexpr std::string_view kCreateLibrary = "-create-library";
constexpr std::string_view kEnableLinkOptions = "-enable-link-options";
constexpr std::string_view kLibraryOptions[] = {kCreateLibrary, kEnableLinkOptions};
constexpr std::string_view kExecutableLinkOptions[] = {
    "-cl-denorms-are-zero", "-cl-no-signed-zeros",   "-cl-unsafe-math-optimizations",
    "-cl-finite-math-only", "-cl-fast-relaxed-math", "-cl-no-subgroup-ifp",
};

constexpr std::string_view kPrivateSPIRVMarker = "-cl-qav-spirv";

bool Contains(std::string_view text, std::string_view part)
{
    return text.find(part) != text.npos;
}

bool IsAmong(std::span<const std::string_view> list, std::string_view word)
{
    return std::ranges::find(list, word) != list.end();
}

// Splits at white space alone, so a quoted path with a blank in it becomes two words. A null text
// gives no words, which passes the check of every stage.
std::vector<std::string> WordsOf(const char* pszOptions)
{
    std::istringstream text(pszOptions ? pszOptions : "");
    return {std::istream_iterator<std::string>(text), std::istream_iterator<std::string>()};
}

// The options that shape a library are only of use together with the one that makes it.
bool AreLinkOptions(const std::vector<std::string>& words)
{
    // The position does not matter: "-enable-link-options -create-library" passes, while
    // "-enable-link-options" alone is refused.
    const bool bLibrary = std::ranges::find(words, kCreateLibrary) != words.end();
    return std::ranges::all_of(words, [&](const std::string& word) {
        return word == kCreateLibrary || (word == kEnableLinkOptions && bLibrary) ||
               IsAmong(kExecutableLinkOptions, word);
    });
}

// Options are appended with a leading blank, which is part of what is searched for and keeps them
// apart from the text before them.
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
    // The marker goes last, because its presence decides whether the language option is added.
    // "-cl-qav-spirv -w" first becomes "-cl-qav-spirv -w -x spirv" and then " -w -x spirv".
    for (size_t uAt; (uAt = options.find(kPrivateSPIRVMarker)) != options.npos;)
        options.erase(uAt, kPrivateSPIRVMarker.size());
    if (OCL_GetSettings().bUseFastRelaxedMath)
        OCL_AppendOption(options, " -cl-fast-relaxed-math");
    return options;
}

bool OCL_OptionsNameIL(std::string_view options)
{
    // The shortened spelling matches both "-x spir" and "-x spirv".
    return Contains(options, "-x spir");
}

cl_int OCL_CheckStageOptions(const char* pszOptions, BuildStage eStage)
{
    const std::vector<std::string> words = WordsOf(pszOptions);
    switch (eStage) {
    case BuildStage::Build:
    case BuildStage::Compile:
        if (std::ranges::none_of(words, [](const std::string& word) { return IsAmong(kLibraryOptions, word); }))
            return CL_SUCCESS;
        NJ_ERROR("Options of a library's link given to a %s.", eStage == BuildStage::Build ? "build" : "compile");
        return eStage == BuildStage::Build ? CL_INVALID_BUILD_OPTIONS : CL_INVALID_COMPILER_OPTIONS;
    case BuildStage::Link:
        if (AreLinkOptions(words))
            return CL_SUCCESS;
        NJ_ERROR("Options other than the linker's given to a link.");
        return CL_INVALID_LINKER_OPTIONS;
    }
    return CL_INVALID_VALUE;
}

bool OCL_AllowsNonUniformGroups(const OCL_Program& sProgram, std::string_view options)
{
    // A request for uniform groups wins over the language version and over SPIR-V. The text
    // "-cl-arm-non-uniform-work-group-size" does not contain this option, so it is not mistaken
    // for it.
    if (Contains(options, "-cl-uniform-work-group-size"))
        return false;
    return OCL_HoldsSPIRV(sProgram) || Contains(options, "-cl-std=CL2.0") || Contains(options, "-cl-std=CL3.0");
}
