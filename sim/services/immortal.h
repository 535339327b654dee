// The services must still work inside exit handlers, so their state is made on first use and never destroyed. It lies
// in storage of its own rather than on the heap: the first use may come after the host's memory has run out, as when
// the first message that the driver logs is that of a call that found no memory.
#pragma once

#include <new>

namespace sim {

template <typename State>
State& Immortal()
{
    alignas(State) static unsigned char s_abStorage[sizeof(State)];
    static State* const psState = new (s_abStorage) State;
    return *psState;
}

} // namespace sim
