// The GPU allocates temporary, shared, input and vertex registers in pairs, and its words count them so.
#pragma once

#include <concepts>

namespace hw {

inline constexpr unsigned kRegistersPerPair = 2;

template <std::unsigned_integral T>
constexpr T RegisterPairs(T uRegisters)
{
    return static_cast<T>(uRegisters / kRegistersPerPair + uRegisters % kRegistersPerPair);
}

static_assert(RegisterPairs(0u) == 0 && RegisterPairs(1u) == 1 && RegisterPairs(2u) == 1 && RegisterPairs(5u) == 3);

} // namespace hw
