// What the services offer of the operating system: mutexes, clocks, ids and libraries.
#pragma once

#include "platform/services/types.h"

extern "C" {
// Mutexes are not recursive.
ZOLSRV_ERROR ZOLSRVCreateMutex(ZOLSRV_MUTEX* phMutex);
ZOLSRV_ERROR ZOLSRVDestroyMutex(ZOLSRV_MUTEX hMutex);
void ZOLSRVLockMutex(ZOLSRV_MUTEX hMutex) noexcept;
void ZOLSRVUnlockMutex(ZOLSRV_MUTEX hMutex) noexcept;
void ZOLSRVLockProcessGlobalMutex() noexcept;
void ZOLSRVUnlockProcessGlobalMutex() noexcept;

// Both return the new value.
int32_t ZOLSRVAtomicIncrement(int32_t* piCounter);
int32_t ZOLSRVAtomicDecrement(int32_t* piCounter);

uint32_t ZOLSRVClockus();
uint64_t ZOLSRVClockus64();
void ZOLSRVWaitus(uint32_t uMicroseconds);

uint32_t ZOLSRVGetCurrentProcessID();
uint32_t ZOLSRVGetCurrentThreadID();
size_t ZOLSRVGetOSPageSize();

void* ZOLSRVLoadLibrary(const char* pszName);
ZOLSRV_ERROR ZOLSRVUnloadLibrary(void* hLibrary);
ZOLSRV_ERROR ZOLSRVGetLibFuncAddr(void* hLibrary, const char* pszName, void** ppvFunction);
}
