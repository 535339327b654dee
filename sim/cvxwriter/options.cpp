/*
 * Splits a program's option text into words and sorts each word into one of three groups: passed
 * to clang, acted on or ignored here, or refused with a BadOption. The first bad word ends the
 * parse, so the caller gets either a complete result or none.
 */
#include "sim/cvxwriter/options.h"

#include <algorithm>
#include <cctype>
#include <span>

namespace sim::cvx {
namespace {

// Words are compared whole, so a longer word that merely starts with one of these is refused.
constexpr std::string_view kPassedOn[] = {
    "-w",
    "-Werror",
    "-cl-std=CL1.0",
    "-cl-std=CL1.1",
    "-cl-std=CL1.2",
    "-cl-std=CL2.0",
    "-cl-std=CL3.0",
    "-cl-single-precision-constant",
    "-cl-fp32-correctly-rounded-divide-sqrt",
    "-cl-mad-enable",
    "-cl-no-signed-zeros",
    "-cl-unsafe-math-optimizations",
    "-cl-finite-math-only",
    "-cl-fast-relaxed-math",
    "-cl-uniform-work-group-size",
};

// Valid, but without effect on the code that is made here.
constexpr std::string_view kDropped[] = {
    "-g",
    "-cl-opt-disable",
    "-cl-denorms-are-zero",
    "-cl-kernel-arg-info",
    "-cl-strict-aliasing",
    "-cl-no-subgroup-ifp",
    "-cl-no-signed-zeroes",
    "-cl-arm-non-uniform-work-group-size",
    "-enable-link-options",
    "-spir-std=1.2",
};

bool IsAmong(std::span<const std::string_view> list, std::string_view word)
{
    return std::ranges::find(list, word) != list.end();
}

// Blanks separate words, except between double quotes.
std::vector<std::string> SplitWords(std::string_view text)
{
    // Starts with one empty word, so that back() is valid from the first character on.
    std::vector<std::string> words(1);
    bool bQuoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash before a quote adds the bare quote and leaves the quoting state alone:
        // -DS=\"a\" becomes -DS="a".
        if (text.substr(i).starts_with("\\\""))
            words.back() += text[++i];
        else if (text[i] == '"')
            bQuoted = !bQuoted;
        else if (bQuoted || !std::isspace(text[i]))
            words.back() += text[i];
        else
            words.emplace_back();
    }
    // Runs of blanks, and blanks at either end, leave empty words behind.
    std::erase(words, "");
    return words;
}

} // namespace

Options ParseOptions(const char* pszText)
{
    Options sOptions;
    const std::vector<std::string> words = SplitWords(pszText ? pszText : "");
    for (size_t i = 0; i < words.size(); ++i) {
        std::string word = words[i];
        // The value may be a word of its own: -D followed by N=4 becomes -DN=4, and -x followed by
        // spir becomes -xspir.
        if (word == "-D" || word == "-I" || word == "-x") {
            if (i + 1 == words.size())
                throw BadOption{word};
            word += words[++i];
        }

        // Clang takes a value that begins with @ for the name of a file of further options.
        const bool bHasValue = (word.starts_with("-D") || word.starts_with("-I")) && word[2] != '@';
        if (bHasValue || IsAmong(kPassedOn, word))
            sOptions.forClang.push_back(word);
        else if (word == "-create-library")
            sOptions.bCreateLibrary = true;
        else if (word != "-xspir" && word != "-xspirv" && !IsAmong(kDropped, word))
            throw BadOption{word};
    }
    return sOptions;
}

} // namespace sim::cvx
