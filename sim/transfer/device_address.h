// Addresses of frame-buffer-compressed storage are tokens that lead through the device's FBC table. The stand-in keeps
// such data uncompressed behind its headers.
#pragma once

#include <cstdint>

namespace sim {

// The address of the data that a token names; any other address is returned as it is.
uint64_t ResolveFBCToken(uint64_t uDevAddr);

} // namespace sim
