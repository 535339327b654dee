// Defines each extension function as a call through eglGetProcAddress, so that tests can use them by name.
#include "gles1/context/gl_api.h"

#include <EGL/egl.h>

#include <tuple>

namespace {

// Left undefined, so that anything other than a plain function type fails to compile.
template <typename Function>
struct Signature;

// Takes apart the type that decltype gives for a function declared in the GL headers, so that no
// parameter type has to be written out again.
template <typename R, typename... Args>
struct Signature<R(Args...)> {
    using Result = R;
    // Indices count from 0, and one past the last parameter does not compile.
    template <std::size_t I>
    using Argument = std::tuple_element_t<I, std::tuple<Args...>>;
};

} // namespace

// clang-format off
#define PARAMETER(f, i) Signature<decltype(f)>::Argument<i> a##i
// Each list is the one before plus one parameter, so PARAMETERS_2(f) becomes the types of f's
// first two parameters with the names a0 and a1. A function with more than five parameters needs a
// further step here and in ARGUMENTS.
#define PARAMETERS_0(f)
#define PARAMETERS_1(f) PARAMETER(f, 0)
#define PARAMETERS_2(f) PARAMETERS_1(f), PARAMETER(f, 1)
#define PARAMETERS_3(f) PARAMETERS_2(f), PARAMETER(f, 2)
#define PARAMETERS_4(f) PARAMETERS_3(f), PARAMETER(f, 3)
#define PARAMETERS_5(f) PARAMETERS_4(f), PARAMETER(f, 4)
#define ARGUMENTS_0
// These names must match those that PARAMETER makes by pasting the index to the letter a.
#define ARGUMENTS_1 a0
#define ARGUMENTS_2 a0, a1
#define ARGUMENTS_3 a0, a1, a2
#define ARGUMENTS_4 a0, a1, a2, a3
#define ARGUMENTS_5 a0, a1, a2, a3, a4

// The count must be the function's real number of parameters, since the call through the typed
// pointer does not compile with any other. The address is looked up at the first call and kept for
// the rest of the process, across displays and contexts. A function that returns void works too,
// as C++ lets such a function return a void expression.
#define FORWARD(f, count)                                                                      \
    Signature<decltype(f)>::Result f(PARAMETERS_##count(f))                                    \
    {                                                                                          \
        static const auto pfnFunction = reinterpret_cast<decltype(&f)>(eglGetProcAddress(#f)); \
        return pfnFunction(ARGUMENTS_##count);                                                 \
    }

// This line defines a function with the single parameter a0, which looks up the string
// "glCurrentPaletteMatrixOES" once and then passes a0 on.
FORWARD(glCurrentPaletteMatrixOES, 1)
FORWARD(glLoadPaletteFromModelViewMatrixOES, 0)
FORWARD(glQueryMatrixxOES, 2)
FORWARD(glMatrixIndexPointerOES, 4)
FORWARD(glWeightPointerOES, 4)
FORWARD(glDrawTexsOES, 5)
FORWARD(glDrawTexiOES, 5)
FORWARD(glDrawTexfOES, 5)
FORWARD(glDrawTexxOES, 5)
FORWARD(glDrawTexsvOES, 1)
FORWARD(glDrawTexivOES, 1)
FORWARD(glDrawTexfvOES, 1)
FORWARD(glDrawTexxvOES, 1)
FORWARD(glGetBufferPointervOES, 3)
FORWARD(glMapBufferOES, 2)
FORWARD(glUnmapBufferOES, 1)
FORWARD(glEGLImageTargetTexture2DOES, 2)
FORWARD(glEGLImageTargetRenderbufferStorageOES, 2)
FORWARD(glBlendEquationOES, 1)
FORWARD(glBlendEquationSeparateOES, 2)
FORWARD(glBlendFuncSeparateOES, 4)
FORWARD(glTexGeniOES, 3)
FORWARD(glTexGenivOES, 3)
FORWARD(glTexGenfOES, 3)
FORWARD(glTexGenfvOES, 3)
FORWARD(glTexGenxOES, 3)
FORWARD(glTexGenxvOES, 3)
FORWARD(glGetTexGenivOES, 3)
FORWARD(glGetTexGenfvOES, 3)
FORWARD(glGetTexGenxvOES, 3)
FORWARD(glIsRenderbufferOES, 1)
FORWARD(glBindRenderbufferOES, 2)
FORWARD(glDeleteRenderbuffersOES, 2)
FORWARD(glGenRenderbuffersOES, 2)
FORWARD(glRenderbufferStorageOES, 4)
FORWARD(glGetRenderbufferParameterivOES, 3)
FORWARD(glIsFramebufferOES, 1)
FORWARD(glBindFramebufferOES, 2)
FORWARD(glDeleteFramebuffersOES, 2)
FORWARD(glGenFramebuffersOES, 2)
FORWARD(glCheckFramebufferStatusOES, 1)
FORWARD(glFramebufferTexture2DOES, 5)
FORWARD(glFramebufferRenderbufferOES, 4)
FORWARD(glGetFramebufferAttachmentParameterivOES, 4)
FORWARD(glGenerateMipmapOES, 1)
FORWARD(glMultiDrawArrays, 4)
FORWARD(glMultiDrawArraysEXT, 4)
FORWARD(glMultiDrawElements, 5)
FORWARD(glMultiDrawElementsEXT, 5)
FORWARD(glBindVertexArrayOES, 1)
FORWARD(glDeleteVertexArraysOES, 2)
FORWARD(glGenVertexArraysOES, 2)
FORWARD(glIsVertexArrayOES, 1)
// clang-format on
