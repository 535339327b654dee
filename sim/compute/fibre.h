// A function that runs on a stack of its own and can pause. A fibre stays with the thread that made it.
#pragma once

#include <ucontext.h>

#include <cstddef>

namespace sim {

class Fibre {
public:
    // The frames of the runner and of built-in functions take no more than this.
    static constexpr size_t kFrameBytes = 128 << 10;

    // With room for the frames and for that much private memory.
    explicit Fibre(size_t uPrivateBytes);
    Fibre(const Fibre&) = delete;
    Fibre& operator=(const Fibre&) = delete;
    ~Fibre();

    // The function runs at the next Resume. The fibre must be idle.
    void Assign(void (*pfnBody)()) { m_pfnBody = pfnBody; }
    bool IsIdle() const { return !m_pfnBody; }
    const void* StackTop() const;

    // Returns when the function pauses or ends.
    void Resume();

    // For the function of the running fibre.
    static void Pause();

private:
    static void Main();

    size_t m_uStackSize;
    void* m_pvStack;
    void (*m_pfnBody)() = nullptr;
    ucontext_t m_sContext{}; // where the fibre starts
    bool m_bStarted = false;
    void* m_apvResume[5] = {}; // the compiler's jump buffers: where the fibre goes on, and where its caller does
    void* m_apvCaller[5] = {};
    const void* m_pvCallerStack = nullptr;
    size_t m_uCallerStackSize = 0;
};

} // namespace sim
