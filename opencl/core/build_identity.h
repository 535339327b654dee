// What tells one build of the driver, and one GPU core, from another. Cached kernels are keyed on it.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr uint32_t kVendorId = 0x5017;

// All three are NUL-terminated.
inline constexpr std::string_view kDriverVersion = "1.0.0@1000001";
inline constexpr std::string_view kDriverBuildNumber = "1000001";
inline constexpr std::string_view kCoreIdentifier = "4 10 200 101";

static_assert(kDriverVersion.size() == 13 && kCoreIdentifier.size() == 12, "the keys of cached kernels rely on these");
static_assert(kDriverVersion.ends_with(kDriverBuildNumber));

inline constexpr std::string_view kOpenCLVersion = "OpenCL 3.0 ";
