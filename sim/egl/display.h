// The one display and the objects made on it. Its mutex guards them all and comes before every lock of the GL library,
// which never calls back into EGL. It is let go of while a swap waits for the GPU; the other waits that calls make
// under it are for kicked work only, which ends without any other thread's help. A client wait on a sync object runs
// without it, on what it was given.
#pragma once

#include "sim/egl/native.h"

#include <EGL/eglext.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <utility>

namespace sim::egl {

// Every config advertises these for pbuffers. No texture of the GL library is larger either.
inline constexpr EGLint kMaxPbufferSize = 8192;
inline constexpr EGLint kMaxPbufferPixels = kMaxPbufferSize * kMaxPbufferSize;

struct Config {
    PixelFormat eFormat;
    uint32_t uDepthBits;
    uint32_t uStencilBits;
};

// An object that is destroyed while it is current loses its handle at once, and goes when it is released.
struct Object {
    bool bDestroyed = false;
    bool bCurrent = false;
};

struct Context : Object {
    const Config* psConfig = nullptr;
    GLES1Context* psClient = nullptr;
    uint32_t uShareGroup = 0; // The same for the contexts that share their objects.
};

struct Surface : Object {
    const Config* psConfig = nullptr;
    EGLDrawable* psDrawable = nullptr;
    bool bWindow = false;
    EGLint eTextureFormat = EGL_NO_TEXTURE;
    EGLint eTextureTarget = EGL_NO_TEXTURE;
    bool bMipmapTexture = false;
    EGLint iMipmapLevel = 0;
    bool bLargestPbuffer = false;
    EGLint eRenderBuffer = EGL_BACK_BUFFER;
    EGLint eMultisampleResolve = EGL_MULTISAMPLE_RESOLVE_DEFAULT;
    EGLint eSwapBehavior = EGL_BUFFER_PRESERVED; // A pbuffer keeps its contents, as it is never swapped.
    EGLint eVGColorspace = EGL_VG_COLORSPACE_sRGB;
    EGLint eVGAlphaFormat = EGL_VG_ALPHA_FORMAT_NONPRE;
    // The GL library fills and empties this slot under the texture lock of the binder's share group, so the record
    // stays while it is full, and EGL reads it only through BoundTexture(). It is filled only under the display mutex.
    TextureObject* psBoundTexture = nullptr;
    // A context of the share group that owns the bound texture. When it goes, a live context of its group takes its
    // place under the display mutex; once there is none, the group has emptied the slot along with the texture.
    Context* psBinder = nullptr;

    // Another share group's change of the texture may empty the slot at any moment; a full one stays in place.
    TextureObject* BoundTexture() { return std::atomic_ref(psBoundTexture).load(std::memory_order_acquire); }
};

struct Sync : Object {
    RMTask* psTask = nullptr;       // Of a fence sync.
    ZOLSRV_FENCE hFence = kNoFence; // What the client waits on.
    // Set when the sync object is destroyed. The client waits on it share it, as they outlive the record.
    std::shared_ptr<std::atomic<bool>> pbDestroyed = std::make_shared<std::atomic<bool>>(false);
};

struct Display {
    std::mutex mutex;
    EGLScreenRecord* psScreen = nullptr;
    bool bInitialised = false;
    uint32_t uLastClientId = 0;
    std::list<Context> contexts;
    std::list<Surface> surfaces;
    std::list<Sync> syncs;
    std::set<void*> images;
    // Client waits that run without the mutex. The screen stays open until they have all returned.
    std::atomic<uint32_t> uClientWaits = 0;
};

struct ThreadState {
    EGLint eError = EGL_SUCCESS;
    Context* psContext = nullptr;
    Surface* psDraw = nullptr;
    Surface* psRead = nullptr;
};

Display& TheDisplay();
ThreadState& ThisThread();

inline const GLESInterfaceTable& GL()
{
    return *GLESInterface();
}

// Ends a call with that error.
struct Failure {
    EGLint eError;
};

inline void Require(bool bCondition, EGLint eError)
{
    if (!bCondition)
        throw Failure{eError};
}

// Runs the body of a call on an initialised display, under its mutex. A failure gives EGL_FALSE or a null handle.
template <typename Body>
auto WithDisplay(EGLDisplay hDisplay, Body body) -> decltype(body(TheDisplay()))
{
    Display& display = TheDisplay();
    const std::lock_guard lock(display.mutex);
    try {
        Require(hDisplay == &display, EGL_BAD_DISPLAY);
        Require(display.bInitialised, EGL_NOT_INITIALIZED);
        ThisThread().eError = EGL_SUCCESS;
        return body(display);
    } catch (const Failure& failure) {
        ThisThread().eError = failure.eError;
        return {};
    } catch (const std::bad_alloc&) {
        ThisThread().eError = EGL_BAD_ALLOC;
        return {};
    }
}

template <typename Wait>
void WithoutDisplayMutex(Wait wait)
{
    TheDisplay().mutex.unlock();
    wait();
    TheDisplay().mutex.lock();
}

template <typename T>
T& Find(std::list<T>& objects, const void* hObject, EGLint eError)
{
    const auto it = std::ranges::find(objects, hObject, [](const T& object) -> const void* { return &object; });
    Require(it != objects.end() && !it->bDestroyed, eError);
    return *it;
}

// Calls visit(name, value) for each pair of a list, which may be null.
template <typename Visit>
void ForEachAttribute(const EGLint* piList, Visit visit)
{
    for (; piList && piList[0] != EGL_NONE; piList += 2)
        visit(piList[0], piList[1]);
}

const Config& FindConfig(EGLConfig hConfig);
std::optional<EGLint> ConfigAttribute(const Config& config, EGLint eAttribute);

Context& CurrentContext(EGLint eErrorWithout);
void ReleaseCurrent(Display& display);
void FreeSync(Display& display, Sync& sync);

// Frees what is destroyed and no longer current, and the screen of a terminated display once that is everything.
void CollectGarbage(Display& display);

} // namespace sim::egl
