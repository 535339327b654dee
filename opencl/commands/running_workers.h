// The count of queue workers that are running a command. A worker past its waits ends by itself, and the frees that its
// command holds back can then succeed, so the exit waits for these. Nothing here takes a lock.
#pragma once

#include <atomic>
#include <cstdint>

class OCL_RunningWorkers {
public:
    // One worker runs for the lifetime of this.
    class Scope {
    public:
        explicit Scope(OCL_RunningWorkers& sWorkers) : m_sWorkers(sWorkers) { ++m_sWorkers.m_uRunning; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope()
        {
            ++m_sWorkers.m_uFinished;
            if (--m_sWorkers.m_uRunning == 0)
                m_sWorkers.m_uRunning.notify_all();
        }

    private:
        OCL_RunningWorkers& m_sWorkers;
    };

    uint64_t FinishedCount() const { return m_uFinished; }

    // Returns once none runs, with the count of those that have finished.
    uint64_t WaitUntilNoneRuns() const
    {
        for (uint32_t uRunning = m_uRunning; uRunning != 0; uRunning = m_uRunning)
            m_uRunning.wait(uRunning);
        return m_uFinished;
    }

private:
    std::atomic<uint32_t> m_uRunning = 0;
    std::atomic<uint64_t> m_uFinished = 0;
};
