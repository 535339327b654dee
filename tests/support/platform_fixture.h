// The base of every fixture that runs on the stand-in platform.
#pragma once

#include "sim/services/control.h"

#include <gtest/gtest.h>

#include <ostream>

namespace sim {
void PrintTo(const LiveCounts& counts, std::ostream* pStream);
}

// Fails the test on a device fault or a misuse of the services that the test did not take itself.
class PlatformTest : public testing::Test {
protected:
    ~PlatformTest() override;
};

// Keeps the device from starting jobs for the length of a scope.
class DeviceHold {
public:
    DeviceHold() { sim::HoldDevice(); }
    DeviceHold(const DeviceHold&) = delete;
    ~DeviceHold() { sim::ReleaseDevice(); }
};

// Whether a message captured since the last call contains the text.
testing::AssertionResult WasLogged(std::string_view text);

// Nothing of the services is alive that was not at the given time.
testing::AssertionResult NothingLeaked(const sim::LiveCounts& before = {});
