// Makes operator new fail. A test program that uses this gets the replacement operators with it.
#pragma once

#include <cstdint>

// Fails the nth allocation that the calling thread makes outside the stand-in platform, once.
class HostAllocationFailure {
public:
    explicit HostAllocationFailure(uint32_t uNth);
    HostAllocationFailure(const HostAllocationFailure&) = delete;
    ~HostAllocationFailure();

    // Stops failing, and says whether the nth allocation was reached.
    bool Happened();
};

// While it lives, every allocation of every thread fails, the stand-in platform's too, as on a host whose memory has
// run out.
class HostExhaustion {
public:
    HostExhaustion();
    HostExhaustion(const HostExhaustion&) = delete;
    ~HostExhaustion();
};
