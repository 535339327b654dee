// The stand-in's threads, and how its platform functions answer when the host has no room for another thread or
// allocation: with an error, as nothing may be thrown into a library.
#pragma once

#include "sim/services/control.h"
#include "sim/services/faults.h"

#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace sim {

// Every thread of the stand-in starts here, so that a test can refuse it through kThreadStart. Throws
// std::system_error, as std::thread does.
template <typename Function>
std::thread StartThread(Function&& function)
{
    if (InjectedErrorIfNamed(kThreadStart.data()) != ZOLSRV_OK)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread start");
    return std::thread(std::forward<Function>(function));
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
