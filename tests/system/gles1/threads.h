// Threads of a test that each have a context current, and a watchdog for them: a hang of threads that wait for each
// other is reported and ends the program, so that the test fails instead of stalling.
#pragma once

#include "tests/support/gl/gl_fixture.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Generous even for the sanitizers: a round takes milliseconds.
inline constexpr std::chrono::seconds kHangTimeout{120};

// Aborts the program when the scope has not ended within the time-out.
class Watchdog {
public:
    explicit Watchdog(std::string what) : m_what(std::move(what))
    {
        m_thread = std::thread([this] {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, kHangTimeout, [this] { return m_bDone; })) {
                std::fprintf(stderr, "Hang: %s has not ended after %lld s\n", m_what.c_str(),
                             static_cast<long long>(kHangTimeout.count()));
                std::abort();
            }
        });
    }
    Watchdog(const Watchdog&) = delete;
    ~Watchdog()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_bDone = true;
        }
        m_done.notify_one();
        m_thread.join();
    }

private:
    std::string m_what;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_bDone = false;
    std::thread m_thread;
};

// Runs body on a thread of its own with the context current on the surface, and lets go of both at the end.
inline std::thread OnThread(EGLDisplay hDisplay, EGLContext hContext, EGLSurface hSurface, std::function<void()> body)
{
    return std::thread([hDisplay, hContext, hSurface, body = std::move(body)] {
        ASSERT_TRUE(eglMakeCurrent(hDisplay, hSurface, hSurface, hContext));
        body();
        EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
        EXPECT_TRUE(eglMakeCurrent(hDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
        EXPECT_TRUE(eglReleaseThread());
    });
}
