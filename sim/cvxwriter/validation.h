// The checks of SPIR-V Tools' validator that a SPIR-V module passes before the translator, which trusts it, reads it.
#pragma once

#include "sim/cvxwriter/workspace.h"

#include <string_view>

namespace sim::cvx {

// Fails the call, with the validator's message, when the module is invalid for a device with these extensions (the
// option of clang that names them).
void ValidateSPIRV(Workspace& workspace, const std::string& path, std::string_view module, std::string_view extensions);

} // namespace sim::cvx
