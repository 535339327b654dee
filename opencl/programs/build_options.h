// The rewriting of the option text that the application gives to a build or a compile.
#pragma once

#include <string>

struct OCL_Program;

std::string OCL_PrepareBuildOptions(const OCL_Program& sProgram, const char* pszCallerOptions);

// Whether the options tell the front end that its input is IL.
bool OCL_OptionsNameIL(std::string_view options);
