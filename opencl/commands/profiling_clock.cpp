/*
 * Widens a 32-bit microsecond clock to 64 bits: after one wrap, a reading of 5 becomes (4294967296
 * + 5) * 1000 nanoseconds.
 */
#include "opencl/commands/profiling_clock.h"

#include "platform/services/os.h"

namespace {

constexpr uint64_t kNanosecondsPerMicrosecond = 1000;

} // namespace

uint64_t OCL_ProfilingClock::Now()
{
    const std::scoped_lock lock(m_mutex);
    const uint32_t uReading = ZOLSRVClockus();
    if (uReading < m_uLastReading)
        ++m_uWraps;
    m_uLastReading = uReading;
    return (uint64_t{m_uWraps} << 32 | uReading) * kNanosecondsPerMicrosecond;
}
