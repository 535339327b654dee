// The extension entry points, which applications reach only through this lookup.
#include "gles1/context/gl_api.h"
#include "gles1/context/interface.h"

#include <string_view>

namespace {

// The stored pointer has lost its real signature, so whoever receives it must cast it back to the
// type of the function named by pszName before calling it.
struct NamedProc {
    const char* pszName;
    GLESProc pfnProc;
};

// Accepts a function of whatever signature. C++ allows such a pointer to be cast to another
// function pointer type and back, but not to be called through the wrong type.
template <typename Function>
GLESProc AsProc(Function* pfnFunction)
{
    return reinterpret_cast<GLESProc>(pfnFunction);
}

} // namespace

// Scans the table from the start and returns the first exact, case-sensitive match. A null name or
// one that is not listed gives null, so glPointSize, which has no entry, is not found here.
GLESProc GLESGetProcAddress(const char* pszName)
{
// Makes the string from the function's own identifier, so the two cannot drift apart.
#define NJ_PROC(function)                                                                                              \
    NamedProc                                                                                                          \
    {                                                                                                                  \
#function, AsProc(function)                                                                                    \
    }
    // An alias needs a handwritten entry, since its string differs from the function it leads to:
    // both spellings of glMultiDrawArrays return the same pointer.
    static const NamedProc kProcs[] = {
        NJ_PROC(glPointSizePointerOES),
        NJ_PROC(glCurrentPaletteMatrixOES),
        NJ_PROC(glLoadPaletteFromModelViewMatrixOES),
        NJ_PROC(glQueryMatrixxOES),
        NJ_PROC(glMatrixIndexPointerOES),
        NJ_PROC(glWeightPointerOES),
        NJ_PROC(glDrawTexsOES),
        NJ_PROC(glDrawTexiOES),
        NJ_PROC(glDrawTexfOES),
        NJ_PROC(glDrawTexxOES),
        NJ_PROC(glDrawTexsvOES),
        NJ_PROC(glDrawTexivOES),
        NJ_PROC(glDrawTexfvOES),
        NJ_PROC(glDrawTexxvOES),
        NJ_PROC(glGetBufferPointervOES),
        NJ_PROC(glMapBufferOES),
        NJ_PROC(glUnmapBufferOES),
        NJ_PROC(glEGLImageTargetTexture2DOES),
        NJ_PROC(glEGLImageTargetRenderbufferStorageOES),
        NJ_PROC(glBlendEquationOES),
        NJ_PROC(glBlendEquationSeparateOES),
        NJ_PROC(glBlendFuncSeparateOES),
        NJ_PROC(glTexGeniOES),
        NJ_PROC(glTexGenivOES),
        NJ_PROC(glTexGenfOES),
        NJ_PROC(glTexGenfvOES),
        NJ_PROC(glTexGenxOES),
        NJ_PROC(glTexGenxvOES),
        NJ_PROC(glGetTexGenivOES),
        NJ_PROC(glGetTexGenfvOES),
        NJ_PROC(glGetTexGenxvOES),
        NJ_PROC(glIsRenderbufferOES),
        NJ_PROC(glBindRenderbufferOES),
        NJ_PROC(glDeleteRenderbuffersOES),
        NJ_PROC(glGenRenderbuffersOES),
        NJ_PROC(glRenderbufferStorageOES),
        NJ_PROC(glGetRenderbufferParameterivOES),
        NJ_PROC(glIsFramebufferOES),
        NJ_PROC(glBindFramebufferOES),
        NJ_PROC(glDeleteFramebuffersOES),
        NJ_PROC(glGenFramebuffersOES),
        NJ_PROC(glCheckFramebufferStatusOES),
        NJ_PROC(glFramebufferTexture2DOES),
        NJ_PROC(glFramebufferRenderbufferOES),
        NJ_PROC(glGetFramebufferAttachmentParameterivOES),
        NJ_PROC(glGenerateMipmapOES),
        NJ_PROC(glMultiDrawArrays),
        {"glMultiDrawArraysEXT", AsProc(glMultiDrawArrays)},
        NJ_PROC(glMultiDrawElements),
        {"glMultiDrawElementsEXT", AsProc(glMultiDrawElements)},
        NJ_PROC(glBindVertexArrayOES),
        NJ_PROC(glDeleteVertexArraysOES),
        NJ_PROC(glGenVertexArraysOES),
        NJ_PROC(glIsVertexArrayOES),
    };
#undef NJ_PROC

    // Must come before the comparison, because building a string_view from a null pointer is
    // undefined.
    if (!pszName)
        return nullptr;
    for (const NamedProc& sProc : kProcs) {
        // Compares whole strings by content, so a prefix such as glDrawTex does not match
        // glDrawTexsOES.
        if (std::string_view(pszName) == sProc.pszName)
            return sProc.pfnProc;
    }
    return nullptr;
}
