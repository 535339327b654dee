// The entry points under their standard names, for applications that link against the library directly.

// Gives the declarations in the Khronos headers, and so the definitions below, default visibility.
#define CL_API_ENTRY __attribute__((visibility("default")))

#include "opencl/core/entry_guard.h"

// A friend definition takes its parameter list from the declared type, so no signature is written out a second time.
#define NJ_DEFINE_EXPORT_AS(name, implementation)                                                                      \
    template <typename>                                                                                                \
    struct Export_##name;                                                                                              \
    template <typename Result, typename... Args>                                                                       \
    struct Export_##name<Result(Args...)> {                                                                            \
        friend Result name(Args... args) { return NJ_GUARDED(implementation)(args...); }                               \
    };                                                                                                                 \
    template struct Export_##name<decltype(name)>;                                                                     \
    [[gnu::used]] static constexpr auto* kKeep_##name = &name;

#define NJ_DEFINE_EXPORT(name) NJ_DEFINE_EXPORT_AS(name, name)

NJ_CL_STANDARD_ENTRY_POINTS(NJ_DEFINE_EXPORT)
NJ_DEFINE_EXPORT_AS(clIcdGetPlatformIDsKHR, clGetPlatformIDs)
