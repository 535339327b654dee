/*
 * Keeps the process's one display and each thread's EGL state, loads the GL library's function
 * table, and answers the calls that concern the display as a whole. Destroying is done in two
 * steps: calls only mark contexts and surfaces, and CollectGarbage then frees the marked ones that
 * no thread has current. Initialising opens the screen, while terminating marks everything and
 * leaves the screen to close with the last context, which may be as late as a thread's release.
 * Code that changes the display's lists holds its mutex.
 */
#include "sim/egl/display.h"

#include "sim/services/immortal.h"

#include <algorithm>
#include <dlfcn.h>
#include <string>

using namespace sim::egl;

namespace {

const GLESInterfaceTable* LoadGLES()
{
    // The GL library is looked for beside the module that contains this function: "/a/b/libX.so"
    // keeps "/a/b/" and gets the new file name. Without a slash, rfind gives npos, npos + 1 wraps
    // to 0, and the whole name is replaced.
    Dl_info self{};
    dladdr(reinterpret_cast<void*>(&LoadGLES), &self);
    std::string path = self.dli_fname;
    path.replace(path.rfind('/') + 1, path.npos, NJ_GLES_LIBRARY);

    void* hLibrary = dlopen(path.c_str(), RTLD_NOW);
    const auto pfnGetString =
        hLibrary ? reinterpret_cast<const uint8_t* (*)(uint32_t)>(dlsym(hLibrary, "glGetString")) : nullptr;
    // For this one name, the pointer that glGetString returns is read as the function table and
    // not as text. Its version has to match before any entry is used.
    const auto* psTable =
        pfnGetString ? reinterpret_cast<const GLESInterfaceTable*>(pfnGetString(kGLESInterfaceName)) : nullptr;
    return psTable && psTable->uVersion == kGLESInterfaceVersion ? psTable : nullptr;
}

EGLBoolean SetResult(EGLint eError)
{
    ThisThread().eError = eError;
    return eError == EGL_SUCCESS;
}

bool IsGarbage(const Object& object)
{
    return object.bDestroyed && !object.bCurrent;
}

// A binding outlives the context that made it for as long as another context of its share group lives; once the last
// one has gone, the GL library has emptied the slot along with the texture.
void HandOverBindings(Display& display, const Context& dying)
{
    // The dying context is garbage itself, so it cannot become its own heir, nor can another that
    // goes in the same pass. List elements do not move, so the heir's address stays good.
    const auto heir = std::ranges::find_if(display.contexts, [&](const Context& context) {
        return !IsGarbage(context) && context.uShareGroup == dying.uShareGroup;
    });
    for (Surface& surface : display.surfaces) {
        if (surface.psBinder == &dying)
            surface.psBinder = heir == display.contexts.end() ? nullptr : &*heir;
    }
}

} // namespace

Display& sim::egl::TheDisplay()
{
    return Immortal<Display>();
}

ThreadState& sim::egl::ThisThread()
{
    thread_local ThreadState state;
    return state;
}

void sim::egl::CollectGarbage(Display& display)
{
    // A surface's record may have to outlast its drawable while a texture is bound. The exchange
    // leaves null behind, so a later pass does not destroy the drawable twice.
    for (Surface& surface : display.surfaces) {
        if (IsGarbage(surface) && surface.psDrawable)
            DestroyDrawable(std::exchange(surface.psDrawable, nullptr));
    }
    // This has to come before the contexts are removed, or psBinder would be left pointing at a
    // freed one.
    for (const Context& context : display.contexts) {
        if (IsGarbage(context))
            HandOverBindings(display, context);
    }
    // The GL context is destroyed inside the predicate, and the short circuit keeps live ones from
    // reaching that call. Surfaces follow, because losing a group's last context empties their
    // slots and lets the records go in this same pass.
    display.contexts.remove_if(
        [](Context& context) { return IsGarbage(context) && (GL().pfnDestroyGC(context.psClient), true); });
    display.surfaces.remove_if([](Surface& surface) { return IsGarbage(surface) && !surface.BoundTexture(); });

    if (!display.bInitialised && display.psScreen && display.contexts.empty()) {
        // Every sync object has been destroyed, so the waits return within one check of that.
        for (uint32_t uWaits; (uWaits = display.uClientWaits.load()) != 0;)
            display.uClientWaits.wait(uWaits);
        CloseScreen(std::exchange(display.psScreen, nullptr));
    }
}

const GLESInterfaceTable* sim::GLESInterface()
{
    // Loading is tried once, by whichever thread comes first. A failure is remembered as null and
    // not tried again.
    static const GLESInterfaceTable* const psTable = LoadGLES();
    return psTable;
}

EGLScreenRecord& sim::ScreenOf(EGLDisplay hDisplay)
{
    return *static_cast<Display*>(hDisplay)->psScreen;
}

EGLint eglGetError()
{
    return std::exchange(ThisThread().eError, EGL_SUCCESS);
}

EGLDisplay eglGetDisplay(EGLNativeDisplayType hNative)
{
    ThisThread().eError = EGL_SUCCESS;
    return hNative == EGL_DEFAULT_DISPLAY ? &TheDisplay() : EGL_NO_DISPLAY;
}

EGLBoolean eglInitialize(EGLDisplay hDisplay, EGLint* piMajor, EGLint* piMinor)
{
    // WithDisplay is of no use here, as it refuses a display that is not yet initialised.
    Display& display = TheDisplay();
    if (hDisplay != &display)
        return SetResult(EGL_BAD_DISPLAY);

    const std::lock_guard lock(display.mutex);
    // A screen is reused if it is still open, either from an earlier initialise or because a
    // current context outlived a terminate.
    if (!display.psScreen && sim::GLESInterface())
        display.psScreen = sim::OpenScreen();
    display.bInitialised = display.psScreen != nullptr;
    if (!display.bInitialised)
        return SetResult(EGL_NOT_INITIALIZED);
    if (piMajor)
        *piMajor = 1;
    if (piMinor)
        *piMinor = 4;
    return SetResult(EGL_SUCCESS);
}

EGLBoolean eglTerminate(EGLDisplay hDisplay)
{
    Display& display = TheDisplay();
    if (hDisplay != &display)
        return SetResult(EGL_BAD_DISPLAY);

    const std::lock_guard lock(display.mutex);
    while (!display.syncs.empty())
        FreeSync(display, display.syncs.front());
    // The set is emptied before its images are destroyed, so a second terminate does not meet them
    // again.
    for (void* hImage : std::exchange(display.images, {}))
        sim::DestroyImage(hImage);
    for (Surface& surface : display.surfaces)
        surface.bDestroyed = true;
    for (Context& context : display.contexts)
        context.bDestroyed = true;
    // Cleared before collecting, since CollectGarbage closes the screen only of a display that is
    // not initialised.
    display.bInitialised = false;
    CollectGarbage(display);
    return SetResult(EGL_SUCCESS);
}

// This asks for no initialised display, as a context can stay current after a terminate, and
// releasing it here may be what finally closes the screen.
EGLBoolean eglReleaseThread()
{
    Display& display = TheDisplay();
    const std::lock_guard lock(display.mutex);
    ReleaseCurrent(display);
    return SetResult(EGL_SUCCESS);
}

EGLBoolean eglBindAPI(EGLenum eAPI)
{
    return SetResult(eAPI == EGL_OPENGL_ES_API ? EGL_SUCCESS : EGL_BAD_PARAMETER);
}

EGLenum eglQueryAPI()
{
    ThisThread().eError = EGL_SUCCESS;
    return EGL_OPENGL_ES_API;
}

const char* eglQueryString(EGLDisplay hDisplay, EGLint eName)
{
    return WithDisplay(hDisplay, [&](Display&) -> const char* {
        switch (eName) {
        case EGL_VENDOR: return "Stand-in";
        case EGL_VERSION: return "1.4";
        case EGL_CLIENT_APIS: return "OpenGL_ES";
        case EGL_EXTENSIONS:
            return "EGL_KHR_image_base EGL_KHR_gl_texture_2D_image EGL_KHR_gl_texture_cubemap_image "
                   "EGL_KHR_gl_renderbuffer_image EGL_KHR_fence_sync EGL_KHR_wait_sync";
        default: throw Failure{EGL_BAD_PARAMETER};
        }
    });
}

__eglMustCastToProperFunctionPointerType eglGetProcAddress(const char* pszName)
{
#define NJ_PROC(function)                                                                                              \
    {                                                                                                                  \
#function, reinterpret_cast < GLESProc>(function)                                                              \
    }
    // These extension calls are matched by name first; other names are passed on to the GL
    // library, even before the display is initialised.
    static const std::pair<std::string_view, GLESProc> kProcs[] = {
        NJ_PROC(eglCreateImageKHR),   NJ_PROC(eglDestroyImageKHR), NJ_PROC(eglCreateSyncKHR),
        NJ_PROC(eglDestroySyncKHR),   NJ_PROC(eglWaitSyncKHR),     NJ_PROC(eglClientWaitSyncKHR),
        NJ_PROC(eglGetSyncAttribKHR),
    };
#undef NJ_PROC

    ThisThread().eError = EGL_SUCCESS;
    if (!pszName)
        return nullptr;
    for (const auto& [name, pfnProc] : kProcs) {
        if (name == pszName)
            return pfnProc;
    }
    return sim::GLESInterface() ? GL().pfnGetProcAddress(pszName) : nullptr;
}
