// What every GL entry point begins with.
//
//     NJ_EXPORT void glFrontFace(GLenum mode)
//     {
//         WithContext([&](GLES1Context& gc) { ... });
//     }
#pragma once

#include "common/services/export.h"
#include "gles1/context/context.h"

#include <new>
#include <stdexcept>
#include <type_traits>

// Runs the body on the thread's current context. Without one, or when the host runs out of memory, the result is 0,
// GL_FALSE or null.
template <typename Body>
[[gnu::always_inline]] inline auto WithContext(Body&& body) -> std::invoke_result_t<Body, GLES1Context&>
{
    using Result = std::invoke_result_t<Body, GLES1Context&>;

    GLES1Context* const psContext = CurrentContext();
    if (!psContext) [[unlikely]]
        return Result();
    try {
        return body(*psContext);
    } catch (const std::bad_alloc&) {
        SetError(*psContext, GL_OUT_OF_MEMORY);
    } catch (const std::length_error&) {
        SetError(*psContext, GL_OUT_OF_MEMORY);
    }
    return Result();
}

// The names that a glGen* or glDelete* call is to work on: none for a null array, and none with GL_INVALID_VALUE for a
// negative count.
template <typename Name>
std::span<Name> CheckNameList(GLES1Context& gc, GLsizei iCount, Name* puNames)
{
    if (iCount < 0)
        SetError(gc, GL_INVALID_VALUE);
    return iCount > 0 && puNames ? std::span<Name>(puNames, static_cast<size_t>(iCount)) : std::span<Name>();
}
