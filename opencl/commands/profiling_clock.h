// The clock of profiling times. The services' clock counts microseconds in 32 bits and wraps about every 71 minutes;
// one count of its wraps for the whole process makes the times of all events comparable. The mutex guards every field.
#pragma once

#include <cstdint>
#include <mutex>

class OCL_ProfilingClock {
public:
    // Nanoseconds. Readings are taken under the mutex, so that they come in order and a smaller one means a wrap.
    uint64_t Now();

private:
    std::mutex m_mutex;
    uint32_t m_uLastReading = 0;
    uint32_t m_uWraps = 0;
};
