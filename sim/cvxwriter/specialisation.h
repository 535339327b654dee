// The values that a build sets for the specialisation constants of a SPIR-V module.
#pragma once

#include "platform/cvxwriter.h"

#include <span>
#include <string>
#include <string_view>

namespace sim::cvx {

// Answers the module with the value of each constant that the application set in place of the default that the module
// declares, so that the translator reads it as it reads any constant. The module has passed the validator.
std::string Specialise(std::string_view module, std::span<const OCL_SpecConstValue> values);

} // namespace sim::cvx
