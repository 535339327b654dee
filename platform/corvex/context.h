// The shader-compiler back end's context. It is not locked: each one serves one thread at a time.
#pragma once

#include <cstdint>

struct CorvexContext;

using CorvexAllocFn = void* (*)(void* pvUserData, uint32_t uSize);
using CorvexFreeFn = void (*)(void* pvUserData, void* pvBlock);
using CorvexMessageFn = void (*)(void* pvUserData, const char* pszMessage);

extern "C" {

// Every block of the back end comes from pfnAlloc. The driver passes null for the three diagnostic hooks at the end.
CorvexContext* ZOLCorvexCreateContext(void* pvUserData, CorvexAllocFn pfnAlloc, CorvexFreeFn pfnFree,
                                      void* pvMessageData, CorvexMessageFn pfnMessage, void* pvHook0, void* pvHook1,
                                      void* pvHook2);
void ZOLCorvexDestroyContext(CorvexContext* hContext);
}
