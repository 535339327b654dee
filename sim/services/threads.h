// The stand-in's threads, and how its platform functions answer when the host has no room for another thread or
// allocation: with an error, as nothing may be thrown into a library.
#pragma once

#include "sim/services/control.h"
#include "sim/services/faults.h"

#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

namespace sim {

// A thread gets the thread-local storage of a library that was loaded at run time when it first touches it, and the C
// library ends the process when that finds no memory. The stand-in's own storage is made with the thread, but the C++
// run-time's may be of that kind, and a thread's first exception touches it; so each thread touches it as it starts,
// before a shortage can make its work throw.
inline bool TouchThreadStorage()
{
    static thread_local bool t_bTouched = false;
    t_bTouched = std::uncaught_exceptions() == 0;
    return t_bTouched;
}

// Every thread of the stand-in starts here, so that a test can refuse it through kThreadStart. Throws
// std::system_error, as std::thread does.
template <typename Function>
std::thread StartThread(Function&& function)
{
    if (InjectedErrorIfNamed(kThreadStart.data()) != ZOLSRV_OK)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread start");
    return std::thread([function = std::forward<Function>(function)]() mutable {
        std::ignore = TouchThreadStorage();
        function();
    });
}

// Runs the body of a platform function and answers its error; a host that runs out of memory or threads meanwhile
// makes it ZOLSRV_ERROR_OUT_OF_MEMORY. The body must leave nothing half done when it throws.
template <typename Body>
ZOLSRV_ERROR AnswerShortage(Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return ZOLSRV_ERROR_OUT_OF_MEMORY;
    } catch (const std::system_error&) {
        return ZOLSRV_ERROR_OUT_OF_MEMORY;
    }
}

} // namespace sim
