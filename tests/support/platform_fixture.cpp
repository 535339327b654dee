#include "tests/support/platform_fixture.h"

void sim::PrintTo(const LiveCounts& counts, std::ostream* pStream)
{
    *pStream << counts.iAllocations << " allocations, " << counts.iMappings << " mappings, " << counts.iFences
             << " fences, " << counts.iTimelines << " timelines, " << counts.iMutexes << " mutexes, "
             << counts.iOtherHandles << " other handles";
}

PlatformTest::~PlatformTest()
{
    // A held device could not become idle, so it is released before the wait. The faults are taken
    // last, when no job is left that could add one.
    sim::StopFailing();
    sim::ReleaseDevice();
    sim::WaitDeviceIdle();
    sim::ClearHints();
    for (const std::string& fault : sim::TakeFaults())
        ADD_FAILURE() << fault;
}

testing::AssertionResult WasLogged(std::string_view text)
{
    // Taking the messages removes them, so one call cannot find what an earlier call has already
    // taken, even if that was for another text.
    const std::vector<std::string> messages = sim::TakeMessages();
    for (const std::string& message : messages) {
        if (message.find(text) != std::string::npos)
            return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "logged: " << testing::PrintToString(messages);
}

testing::AssertionResult NothingLeaked(const sim::LiveCounts& before)
{
    const sim::LiveCounts now = sim::GetLiveCounts();
    if (now == before)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << testing::PrintToString(now) << " in place of "
                                       << testing::PrintToString(before)
                                       << "; allocations: " << testing::PrintToString(sim::LiveAllocationNames());
}
