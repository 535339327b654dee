// The list of extensions that a context reports.
#pragma once

#include <string>

struct GLES1Context;

// Applications match it byte for byte, so the order is fixed and the last name, too, is followed by a blank.
std::string BuildExtensionString(const GLES1Context& gc);
