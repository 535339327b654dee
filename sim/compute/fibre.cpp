#include "sim/compute/fibre.h"

#include "common/services/arithmetic.h"

#include <sys/mman.h>

#include <new>
#include <utility>

// Present only under AddressSanitizer, which has to be told of every change of stack.
extern "C" {
[[gnu::weak]] void __sanitizer_start_switch_fiber(void** ppvFakeStack, const void* pvBottom, size_t uSize);
[[gnu::weak]] void __sanitizer_finish_switch_fiber(void* pvFakeStack, const void** ppvOldBottom, size_t* puOldSize);
}

// To ThreadSanitizer all fibres are their thread. It must not see the frames that stay open across a switch.
#define SWITCHES_STACKS __attribute__((no_sanitize("thread", "address")))

namespace sim {
namespace {

constexpr size_t kGuardSize = 64 << 10; // at the low end of each stack
constexpr size_t kPageSize = 4 << 10;

thread_local Fibre* t_psRunning = nullptr;

// Continues where the jump buffer was saved.
[[gnu::noinline]] SWITCHES_STACKS void Jump(void** ppvTo)
{
    __builtin_longjmp(ppvTo, 1);
}

// Saves where the caller goes on, then continues where the fibre or its caller was saved, or starts a fibre's context.
// Not the C library's context switches, which each make a system call for the signal mask, nor swapcontext, whose
// interceptor warns and wipes the shadow of the whole stack; only the start takes setcontext.
[[gnu::noinline]] SWITCHES_STACKS void Switch(void** ppvFrom, void** ppvTo, const ucontext_t* psStart,
                                              const void* pvToStack, size_t uToStackSize, const void** ppvResumerStack,
                                              size_t* puResumerStackSize)
{
    void* pvFakeStack = nullptr;
    if (__sanitizer_start_switch_fiber)
        __sanitizer_start_switch_fiber(&pvFakeStack, pvToStack, uToStackSize);
    if (__builtin_setjmp(ppvFrom) == 0) {
        if (psStart)
            setcontext(psStart);
        Jump(ppvTo);
    }
    if (__sanitizer_finish_switch_fiber)
        __sanitizer_finish_switch_fiber(pvFakeStack, ppvResumerStack, puResumerStackSize);
}

} // namespace

Fibre::Fibre(size_t uPrivateBytes)
    : m_uStackSize(kGuardSize + kFrameBytes + AlignUp(uPrivateBytes, kPageSize)),
      m_pvStack(mmap(nullptr, m_uStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0))
{
    if (m_pvStack == MAP_FAILED)
        throw std::bad_alloc();
    mprotect(m_pvStack, kGuardSize, PROT_NONE);
    getcontext(&m_sContext);
    m_sContext.uc_stack = {.ss_sp = m_pvStack, .ss_size = m_uStackSize};
    makecontext(&m_sContext, Main, 0);
}

Fibre::~Fibre()
{
    munmap(m_pvStack, m_uStackSize);
}

const void* Fibre::StackTop() const
{
    return static_cast<const char*>(m_pvStack) + m_uStackSize;
}

SWITCHES_STACKS void Fibre::Main()
{
    Fibre& self = *t_psRunning;
    if (__sanitizer_finish_switch_fiber)
        __sanitizer_finish_switch_fiber(nullptr, &self.m_pvCallerStack, &self.m_uCallerStackSize);
    for (;;) {
        self.m_pfnBody();
        self.m_pfnBody = nullptr;
        Pause();
    }
}

// A fibre may resume another, which pauses back into it.
SWITCHES_STACKS void Fibre::Resume()
{
    Fibre* const psResumer = std::exchange(t_psRunning, this);
    const ucontext_t* psStart = m_bStarted ? nullptr : &m_sContext;
    m_bStarted = true;
    Switch(m_apvCaller, m_apvResume, psStart, m_pvStack, m_uStackSize, nullptr, nullptr);
    t_psRunning = psResumer;
}

SWITCHES_STACKS void Fibre::Pause()
{
    Fibre& self = *t_psRunning;
    Switch(self.m_apvResume, self.m_apvCaller, nullptr, self.m_pvCallerStack, self.m_uCallerStackSize,
           &self.m_pvCallerStack, &self.m_uCallerStackSize);
}

} // namespace sim
