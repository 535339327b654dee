// Device memory: heaps, allocation, mapping and sharing. The MIW calls work on a ZOLSRVMemInfo, the others on the bare
// descriptor inside it.
#pragma once

#include "platform/services/types.h"

using MemAllocFlags = uint64_t;

namespace MemAlloc {
inline constexpr MemAllocFlags GpuRead = 0x1;
inline constexpr MemAllocFlags GpuWrite = 0x2;
inline constexpr MemAllocFlags CpuRead = 0x10;
inline constexpr MemAllocFlags CpuWrite = 0x20;

// The cache bits hold one number, not separate switches. GpuCacheIncoherent contains the bit of
// GpuCacheCoherent, so a test must mask first and then compare: (uFlags & GpuCacheMask) ==
// GpuCacheCoherent.
inline constexpr MemAllocFlags GpuCacheMask = 0x700;
inline constexpr MemAllocFlags GpuUncached = 0x100;
inline constexpr MemAllocFlags GpuCacheCoherent = 0x200;
inline constexpr MemAllocFlags GpuCacheIncoherent = 0x300;
// The same numbering three bits further up: 0x1800 >> 11 is 3, as 0x300 >> 8 is.
inline constexpr MemAllocFlags CpuCacheMask = 0x3800;
inline constexpr MemAllocFlags CpuUncached = 0x800;
inline constexpr MemAllocFlags CpuCacheCoherent = 0x1000;
inline constexpr MemAllocFlags CpuCacheIncoherent = 0x1800;

inline constexpr MemAllocFlags Snooped = 0x80000;
inline constexpr MemAllocFlags FBCStateTable = 0x10000000;
inline constexpr MemAllocFlags ZeroOnAlloc = 0x80000000;

// The pool is a number in the top six bits: 25 for PoolGpuOnly (0x64 >> 2) and 26 for PoolGtt.
// Clear PoolMask before setting another, since the two ORed together read 27, which is neither.
// Flags must stay 64 bits wide, or this field is silently lost.
inline constexpr MemAllocFlags PoolMask = 0xFC00000000000000;
inline constexpr MemAllocFlags PoolGpuOnly = 0x6400000000000000;
inline constexpr MemAllocFlags PoolGtt = 0x6800000000000000;

inline constexpr MemAllocFlags GpuReadWrite = GpuRead | GpuWrite;
inline constexpr MemAllocFlags CpuReadWrite = CpuRead | CpuWrite;
// The usual requests: what the CPU writes for the GPU to read (0x331), and what both may write (0x333).
inline constexpr MemAllocFlags GpuInput = GpuRead | CpuReadWrite | GpuCacheIncoherent;
// Both presets leave the CPU cache field and the pool at 0, so a value for either can simply be
// ORed in. The GPU cache field is already 3, and ORing in GpuUncached changes nothing; clear
// GpuCacheMask first.
inline constexpr MemAllocFlags GpuInputOutput = GpuInput | GpuWrite;
} // namespace MemAlloc

namespace HeapName {
inline constexpr char General[] = "General";
inline constexpr char GeneralSVM[] = "General SVM";
inline constexpr char PDS[] = "PDS Code and Data";
inline constexpr char USC[] = "USC Code";
inline constexpr char TextureState[] = "Texture State";
inline constexpr char ControlStream[] = "Control Stream";
inline constexpr char FBCDC[] = "FBCDC";
inline constexpr char LargeFBCDC[] = "Large FBCDC";
} // namespace HeapName

// The first argument of the sub-allocation calls: how much to reserve behind a request.
inline constexpr uint8_t kNoPreAllocation = 1;
// Belongs in uFlags of ZOLSRVChangeSparseDeviceMemMIW, a separate 32-bit set; as a MemAllocFlags
// the same bit would be GpuRead.
inline constexpr uint32_t kSparseResizeAlloc = 1;

extern "C" {
ZOLSRV_ERROR TYXCreateDeviceMemContext(ZOLSRV_CONNECTION hConnection, ZOLSRV_MEM_CONTEXT* phContext,
                                       void** ppvPrivateData);
void TYXReleaseDeviceMemContext(ZOLSRV_MEM_CONTEXT hContext);
ZOLSRV_ERROR ZOLSRVFindHeapByName(ZOLSRV_MEM_CONTEXT hContext, const char* pszName, ZOLSRV_HEAP* phHeap);
ZOLSRV_ERROR ZOLSRVDevmemGetHeapBaseDevVAddr(ZOLSRV_HEAP hHeap, DeviceAddress* puBase);
// The result is an exponent: 12 stands for pages of 1 << 12 = 4096 bytes.
uint32_t ZOLSRVGetHeapLog2PageSize(ZOLSRV_HEAP hHeap);

ZOLSRV_ERROR ZOLSRVSubAllocDeviceMemMIW(uint8_t uPreAllocMultiplier, ZOLSRV_HEAP hHeap, uint64_t uSize, uint64_t uAlign,
                                        MemAllocFlags uFlags, const char* pszName, ZOLSRVMemInfo** ppsMemInfo);
ZOLSRV_ERROR ZOLSRVAllocExportableDeviceMemMIW(ZOLSRV_CONNECTION hConnection, ZOLSRV_HEAP hHeap, uint64_t uSize,
                                               uint64_t uAlign, MemAllocFlags uFlags, const char* pszName,
                                               ZOLSRVMemInfo** ppsMemInfo);
// Here uAlign comes before the chunk counts, in ZOLSRVAllocSparseDeviceMemMIW after them. Swapped
// arguments still compile, as the integers convert implicitly.
ZOLSRV_ERROR ZOLSRVAllocSecureDeviceMemMIW2(ZOLSRV_MEM_CONTEXT hContext, ZOLSRV_HEAP hHeap, uint64_t uSize,
                                            uint64_t uAlign, uint32_t uPhysChunks, uint32_t uVirtChunks,
                                            uint32_t* puMappingTable, MemAllocFlags uFlags, const char* pszName,
                                            ZOLSRVMemInfo** ppsMemInfo);
// The page map has one byte for each virtual chunk; those that are not 0 get memory.
ZOLSRV_ERROR ZOLSRVAllocSparseDeviceMemMIW(ZOLSRV_MEM_CONTEXT hContext, ZOLSRV_HEAP hHeap, uint64_t uSize,
                                           uint32_t uPhysChunks, uint32_t uVirtChunks, uint64_t uAlign,
                                           const uint8_t* puPageMap, MemAllocFlags uFlags, const char* pszName,
                                           ZOLSRVMemInfo** ppsMemInfo);
// The lists hold page numbers, not a byte per chunk: to back pages 4 and 5 and drop page 0, pass a
// count of 2 with {4, 5} and a count of 1 with {0}.
ZOLSRV_ERROR ZOLSRVChangeSparseDeviceMemMIW(ZOLSRVMemInfo* psMemInfo, uint32_t uAllocCount,
                                            const uint32_t* puAllocPages, uint32_t uFreeCount,
                                            const uint32_t* puFreePages, uint32_t uFlags);
void ZOLSRVFreeDeviceMemMIW(ZOLSRVMemInfo* psMemInfo);
void ZOLSRVFreeUserModeMemMIW(ZOLSRVMemInfo* psMemInfo, ZOLSRV_MEMDESC hMemDesc);

// This call yields no GPU address; ZOLSRVMapToDevice does, as a second step. Teardown runs
// backwards: ZOLSRVReleaseDeviceMapping, then ZOLSRVFreeDeviceMem.
ZOLSRV_ERROR ZOLSRVSubAllocDeviceMem(uint8_t uPreAllocMultiplier, ZOLSRV_HEAP hHeap, uint64_t uSize, uint64_t uAlign,
                                     MemAllocFlags uFlags, const char* pszName, ZOLSRV_MEMDESC* phMemDesc);
void ZOLSRVFreeDeviceMem(ZOLSRV_MEMDESC hMemDesc);
ZOLSRV_ERROR ZOLSRVMapToDevice(ZOLSRV_MEMDESC hMemDesc, ZOLSRV_HEAP hHeap, DeviceAddress* puAddress);
void ZOLSRVReleaseDeviceMapping(ZOLSRV_MEMDESC hMemDesc);

// CPU mappings are counted and keep their address.
ZOLSRV_ERROR ZOLSRVAcquireCPUMapping(ZOLSRV_MEMDESC hMemDesc, void** ppvAddress);
// Each acquire needs its own release: after two acquires, one release leaves the memory mapped.
void ZOLSRVReleaseCPUMapping(ZOLSRV_MEMDESC hMemDesc);
ZOLSRV_ERROR ZOLSRVAcquireCPUMappingMIW(ZOLSRVMemInfo* psMemInfo, void** ppvAddress);
void ZOLSRVReleaseCPUMappingMIW(ZOLSRVMemInfo* psMemInfo);
// Clears the flag when the services have zeroed the memory themselves.
void ZOLSRVIsCPUMappingNeeded(ZOLSRV_MEMDESC hMemDesc, bool* pbNeeded);
// False for null.
bool ZOLSRVIsGpuInvMem(const ZOLSRVMemInfo* psMemInfo);

ZOLSRV_ERROR ZOLSRVDmaBufExportDevMem(ZOLSRV_MEMDESC hMemDesc, int* piFd);
// The descriptor stays the caller's.
ZOLSRV_ERROR ZOLSRVDmaBufImportDevMemMIW(ZOLSRV_CONNECTION hConnection, ZOLSRV_HEAP hHeap, int iFd,
                                         MemAllocFlags uFlags, const char* pszName, ZOLSRVMemInfo** ppsMemInfo);

// Host memory with no descriptor, so the mapping and export calls here have nothing to work on.
// Give it back through ZOLSRVFreeUserModeMem, not free.
void* ZOLSRVAllocUserModeMem(size_t uSize);
void ZOLSRVFreeUserModeMem(void* pvMemory);
}
