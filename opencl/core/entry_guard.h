// The guard between the application and every entry point: no exception leaves the library.
#pragma once

#include <new>
#include <stdexcept>
#include <tuple>
#include <type_traits>

#include "opencl/core/entry_points.h"

template <auto Implementation>
struct OCL_Guarded;

template <typename Result, typename... Args, Result (*Implementation)(Args...)>
struct OCL_Guarded<Implementation> {
    static Result Call(Args... args)
    {
        try {
            return Implementation(args...);
        } catch (const std::bad_alloc&) {
            return OutOfHostMemory(args...);
        } catch (const std::length_error&) {
            return OutOfHostMemory(args...);
        }
    }

private:
    // A function that answers an object or a pointer reports its status through its last argument, if at all.
    static Result OutOfHostMemory([[maybe_unused]] Args... args)
    {
        if constexpr (std::is_same_v<Result, cl_int>) {
            return CL_OUT_OF_HOST_MEMORY;
        } else {
            constexpr size_t kLast = sizeof...(Args) - 1;
            if constexpr (std::is_same_v<std::tuple_element_t<kLast, std::tuple<Args...>>, cl_int*>)
                OCL_SetErrorCode(std::get<kLast>(std::tie(args...)), CL_OUT_OF_HOST_MEMORY);
            return Result();
        }
    }
};

#define NJ_GUARDED(name) OCL_Guarded<QAV_##name>::Call
