// The library's door: the table that EGL fetches through glGetString, and the strings themselves.
#include "gles1/context/interface.h"

#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "gles1/context/entry_point.h"
#include "gles1/texture/bound_surface.h"
#include "gles1/texture/egl_image.h"

namespace {

// Makes a table function of one that takes the context by reference. When the host runs out of memory the caller gets
// the given result in place of the exception.
template <auto Function, auto OutOfMemory = nullptr>
struct TableFunction;

// Deduces the signature from the function itself, so Call takes the same arguments with a context
// pointer in front. That pointer is dereferenced unchecked and must not be null.
template <typename Result, typename... Args, Result (*Function)(GLES1Context&, Args...), auto OutOfMemory>
struct TableFunction<Function, OutOfMemory> {
    static Result Call(GLES1Context* psContext, Args... args)
    {
        if constexpr (std::is_void_v<Result>) {
            // There is no return value to carry the failure, so it is recorded as the context's GL
            // error.
            if (!TryAllocating([&] { Function(*psContext, args...); }))
                SetError(*psContext, GL_OUT_OF_MEMORY);
        } else {
            // Filled in from inside the lambda, so the type must be default constructible and
            // assignable. On failure OutOfMemory is returned instead, and no GL error is set here.
            Result result{};
            return TryAllocating([&] { result = Function(*psContext, args...); }) ? result : OutOfMemory;
        }
    }
};

// Keeps the second specialisation away from functions whose first parameter is GLES1Context&. One
// that takes a context pointer counts as taking none.
template <typename... Args>
constexpr bool kTakesContext = false;
template <typename... Args>
constexpr bool kTakesContext<GLES1Context&, Args...> = true;

// The same for one that takes no context by reference, and so has no GL error to raise.
template <typename Result, typename... Args, Result (*Function)(Args...), auto OutOfMemory>
requires(!kTakesContext<Args...>) struct TableFunction<Function, OutOfMemory> {
    static Result Call(Args... args)
    {
        if constexpr (std::is_void_v<Result>) {
            // A failed allocation goes unreported here: there is neither a result nor a context to
            // put it in.
            static_cast<void>(TryAllocating([&] { Function(args...); }));
        } else {
            Result result{};
            return TryAllocating([&] { result = Function(args...); }) ? result : OutOfMemory;
        }
    }
};

// Adapts a pointer parameter to the reference that GLESGetImageSource takes, so psSource must not
// be null.
ImageSourceResult GetImageSource(GLES1Context& gc, uint32_t eTarget, uint32_t uName, uint32_t uLevel,
                                 EGLImageSourceInfo* psSource)
{
    return GLESGetImageSource(gc, eTarget, uName, uLevel, *psSource);
}

// A wrapper that returns a value names its own out-of-memory result, because the default nullptr
// does not convert to bool or an enum.
constexpr GLESInterfaceTable kInterfaceTable{
    .uVersion = kGLESInterfaceVersion,
    .pfnGetProcAddress = GLESGetProcAddress,
    .pfnCreateGC = GLESCreateGC,
    .pfnDestroyGC = TableFunction<GLESDestroyGC, false>::Call,
    .pfnMakeCurrentGC = TableFunction<GLESMakeCurrentGC, MakeCurrentResult::Error>::Call,
    .pfnMakeUnCurrentGC = TableFunction<GLESMakeUnCurrentGC>::Call,
    .pfnFlushBuffersGC = TableFunction<GLESFlushBuffersGC, FlushResult::Error>::Call,
    .pfnBindTexImage = TableFunction<GLESBindTexImage, false>::Call,
    .pfnReleaseTexImage = TableFunction<GLESReleaseTexImage>::Call,
    .pfnGetImageSource = TableFunction<GetImageSource, ImageSourceResult::OutOfMemory>::Call,
    .pfnReleaseSurfaceGC = TableFunction<GLESReleaseSurfaceGC>::Call,
    .pfnCreateFenceGC = TableFunction<GLESCreateFenceGC, false>::Call,
    .pfnWaitFenceGC = TableFunction<GLESWaitFenceGC, false>::Call,
};

const char* GetString(GLES1Context& gc, GLenum eName)
{
    switch (eName) {
    case GL_VENDOR: return "Solvane";
    case GL_RENDERER: return "Solvane IV-T";
    case GL_VERSION: return "OpenGL ES-CM 1.1";
    // Points into the context's own string, so it stays valid only while that string lives
    // unchanged.
    case GL_EXTENSIONS: return gc.extensions.c_str();
    default:
        NJ_ERROR("glGetString: Unknown name");
        SetError(gc, GL_INVALID_ENUM);
        return nullptr;
    }
}

} // namespace

NJ_EXPORT const GLubyte* glGetString(GLenum name)
{
    // Tested before WithContext, so that the table can be fetched without a current context. The
    // caller has to cast the pointer back to the table type.
    if (name == kGLESInterfaceName)
        return reinterpret_cast<const GLubyte*>(&kInterfaceTable);
    return reinterpret_cast<const GLubyte*>(WithContext([&](GLES1Context& gc) { return GetString(gc, name); }));
}
