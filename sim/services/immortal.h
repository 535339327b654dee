// The services must still work inside exit handlers, so their state is made on first use and never destroyed.
#pragma once

namespace sim {

template <typename State>
State& Immortal()
{
    static State* const psState = new State;
    return *psState;
}

} // namespace sim
