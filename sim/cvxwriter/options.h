// The option text of a program. Only listed options reach clang, since others could make it load a plug-in.
#pragma once

#include <string>
#include <vector>

namespace sim::cvx {

struct BadOption {
    std::string option;
};

struct Options {
    std::vector<std::string> forClang;
    bool bCreateLibrary = false;
};

// Throws a BadOption.
Options ParseOptions(const char* pszText);

} // namespace sim::cvx
