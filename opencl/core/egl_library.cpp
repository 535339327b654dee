/*
 * Loads the window-system support library on demand and keeps its handle and three function
 * pointers in the global context, until the unload function takes them out again. A non-null
 * handle marks the library as loaded, and both functions test or change it under the global mutex.
 */
#include "opencl/core/egl_library.h"

#include "opencl/core/global_context.h"

namespace {

// The function type is deduced from the pointer that receives the address, so the cast matches its
// declaration. On failure that pointer is left unchanged.
template <typename Function>
bool FindFunction(void* hLibrary, const char* pszName, Function*& pfnFunction)
{
    void* pvFunction = nullptr;
    if (ZOLSRVGetLibFuncAddr(hLibrary, pszName, &pvFunction) != ZOLSRV_OK)
        return false;
    pfnFunction = reinterpret_cast<Function*>(pvFunction);
    return true;
}

} // namespace

// May be called repeatedly: once the library is loaded, further calls return true without opening
// it again.
bool OCL_LoadQAVEGLLibrary()
{
    OCL_GlobalContext& gc = OCL_Global();
    const ScopedLock lock(gc.sGlobalMutex);
    if (gc.sEGLLibrary.hLibrary) {
        NJ_ERROR("%s: Has already been initialised", __func__);
        return true;
    }

    // Filled in locally and published at the end, so a non-null handle in the global context means
    // that all three functions were found.
    OCL_EGLLibrary sLibrary{.hLibrary = ZOLSRVLoadLibrary("libnj_dri_support.so")};
    if (!sLibrary.hLibrary) {
        NJ_ERROR("%s: Failed to load libnj_dri_support.so", __func__);
        return false;
    }
    if (!FindFunction(sLibrary.hLibrary, "KEGLGetImageSource", sLibrary.pfnGetImageSource) ||
        !FindFunction(sLibrary.hLibrary, "KEGLBindImage", sLibrary.pfnBindImage) ||
        !FindFunction(sLibrary.hLibrary, "KEGLUnbindImage", sLibrary.pfnUnbindImage)) {
        NJ_ERROR("%s: Failed to retrieve entrypoints.", __func__);
        // One missing function rejects the whole library. Nothing has been published yet, so a
        // later call tries again from the start.
        ZOLSRVUnloadLibrary(sLibrary.hLibrary);
        return false;
    }
    gc.sEGLLibrary = sLibrary;
    return true;
}

// Returns true also when nothing was loaded.
bool OCL_UnloadQAVEGLLibrary()
{
    OCL_GlobalContext& gc = OCL_Global();
    const ScopedLock lock(gc.sGlobalMutex);
    // Empties the global record before unloading, so no pointer into the library remains there,
    // and a later load starts afresh even if the unload fails.
    void* hLibrary = std::exchange(gc.sEGLLibrary, {}).hLibrary;
    return !hLibrary || ZOLSRVUnloadLibrary(hLibrary) == ZOLSRV_OK;
}
