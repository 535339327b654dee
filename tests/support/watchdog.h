// A watchdog for the seeded programs, which must fail with their seed rather than hang: every second it reads how far
// the program has got, and once that has not moved for the whole timeout, it lets the program say where its threads
// stand and aborts the process.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

class Watchdog {
public:
    // progress() counts what the program has done so far; reportHang() prints where it stands, to stderr.
    Watchdog(std::chrono::seconds timeout, std::function<uint64_t()> progress, std::function<void()> reportHang)
        : m_timeout(timeout), m_progress(std::move(progress)), m_reportHang(std::move(reportHang)),
          m_thread([this] { Watch(); })
    {}
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_bDone = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

private:
    void Watch()
    {
        std::unique_lock lock(m_mutex);
        uint64_t uLast = m_progress();
        auto lastMove = std::chrono::steady_clock::now();
        while (!m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_bDone; })) {
            if (const uint64_t uNow = m_progress(); uNow != uLast) {
                uLast = uNow;
                lastMove = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - lastMove > m_timeout) {
                m_reportHang();
                std::fflush(stderr);
                std::abort();
            }
        }
    }

    const std::chrono::seconds m_timeout;
    const std::function<uint64_t()> m_progress;
    const std::function<void()> m_reportHang;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_bDone = false;
    std::thread m_thread; // last, so that the thread starts once the other members are made
};
