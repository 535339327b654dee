// The use of a back-end context for the length of a scope. The shared context serves one thread at a time, so a lease
// holds a process-wide mutex, inside which no other lock is taken.
#pragma once

#include "platform/corvex/context.h"

#include <mutex>

class CorvexLease {
public:
    CorvexLease();
    CorvexLease(const CorvexLease&) = delete;
    CorvexLease& operator=(const CorvexLease&) = delete;
    ~CorvexLease();

    // Null when there is no shared context and no temporary one could be made.
    CorvexContext* Get() const { return m_hContext; }

private:
    std::lock_guard<std::mutex> m_lock;
    CorvexContext* m_hContext = nullptr;
    bool m_bTemporary = false;
};
