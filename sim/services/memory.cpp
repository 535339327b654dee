/*
 * Gives out simulated device memory that is really host memory, from the C heap, from mapped pages
 * or at a fixed address equal to the device address. The allocating calls fill in a Request and
 * pass it to Allocate(), which charges a pool, places the allocation in a heap's address range and
 * obtains the bytes; Destroy() undoes all of that. Mapping for the CPU or the device only counts
 * and returns the pointer or address fixed at allocation. MemoryLock() guards the pool usage, the
 * lookup of allocations and their mapping counts.
 */
#include "platform/services/memory.h"

#include "common/services/arithmetic.h"
#include "common/services/host_memory.h"
#include "platform/services/os.h"
#include "sim/services/allocation.h"
#include "sim/services/control.h"
#include "sim/services/device_queue.h"
#include "sim/services/handles.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sim;

struct ZOLSRVMemContext {};

namespace {

// Written into memory that was not asked to be zeroed, so code that counts on zeros finds other
// bytes.
constexpr uint8_t kFreshMemoryPattern = 0xA5;
constexpr uint64_t kHostAlignment = 128;
constexpr uint32_t kLog2DevicePageSize = 12;
// MAP_NORESERVE sets no swap space aside, so a large sparse range costs little until its pages are
// touched.
constexpr int kAnonymous = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;

// The values index both the machine's pool sizes and g_auPoolUsage, so their order must match
// those arrays.
enum Pool : uint32_t { Visible, GpuOnly, Gtt };

ZOLSRVHeap g_asHeaps[] = {
    {HeapName::General, HeapId::General},
    {HeapName::GeneralSVM, HeapId::GeneralSVM},
    {HeapName::PDS, HeapId::PDS},
    {HeapName::USC, HeapId::USC},
    {HeapName::TextureState, HeapId::TextureState},
    {HeapName::ControlStream, HeapId::ControlStream},
    {HeapName::FBCDC, HeapId::FBCDC},
    {HeapName::LargeFBCDC, HeapId::LargeFBCDC},
};

// Bytes charged to each pool, read and changed under MemoryLock(). Each allocation records its own
// share in uChargedBytes, so that freeing gives back exactly what was taken.
uint64_t g_auPoolUsage[kMemoryPoolCount];

// Filled by position, so new fields belong at the end. The defaults describe a plain allocation
// from the C heap; a chunk size other than 0 makes it sparse, and a descriptor of 0 or more makes
// it an import.
struct Request {
    ZOLSRV_HEAP hHeap;
    uint64_t uSize;
    uint64_t uAlign;
    MemAllocFlags uFlags;
    const char* pszName;
    Backing eBacking = Backing::Heap;
    uint64_t uSparseChunkSize = 0;
    int iImportedFd = -1;
};

// A machine without the pool that is asked for has unified memory.
Pool ChoosePool(MemAllocFlags uFlags)
{
    const MemAllocFlags uPoolBits = uFlags & MemAlloc::PoolMask;
    const Pool ePool = uPoolBits == MemAlloc::PoolGpuOnly ? GpuOnly : uPoolBits == MemAlloc::PoolGtt ? Gtt : Visible;
    // On a machine whose GpuOnly pool has size 0, a request for it lands in Visible, and
    // Allocate() then leaves that memory mappable.
    return TheMachine().auPoolSizes[ePool] != 0 ? ePool : Visible;
}

// The usage is capped at the size before subtracting, so a usage of 300 against a size of 256
// gives 0 free bytes and does not wrap to a huge number.
uint64_t FreeBytes(uint32_t uPool)
{
    const uint64_t uSize = TheMachine().auPoolSizes[uPool];
    return uSize - std::min(uSize, g_auPoolUsage[uPool]);
}

// Either charges the whole amount to both the pool and the allocation, or changes nothing and
// returns false.
bool Charge(ZOLSRVMemDesc& allocation, uint64_t uBytes)
{
    if (uBytes > FreeBytes(allocation.uPool))
        return false;
    g_auPoolUsage[allocation.uPool] += uBytes;
    allocation.uChargedBytes += uBytes;
    return true;
}

// With an address given, MAP_FIXED replaces whatever is mapped there, so pvAt must be page-aligned
// and lie in a range that belongs to the allocation. With null the kernel chooses the place.
uint8_t* MapPages(void* pvAt, uint64_t uSize, int iProtection, int iFlags, int iFd)
{
    void* pvPages = mmap(pvAt, uSize, iProtection, iFlags | (pvAt ? MAP_FIXED : 0), iFd, 0);
    return pvPages == MAP_FAILED ? nullptr : static_cast<uint8_t*>(pvPages);
}

// Relies on PlaceAllocation() having run, because SVM memory is mapped at the very address it was
// given: host pointer and device address are then the same number. Returns null when the host
// refuses.
uint8_t* ObtainBytes(const ZOLSRVMemDesc& allocation)
{
    constexpr int kReadWrite = PROT_READ | PROT_WRITE;
    if (allocation.eBacking == Backing::Heap) {
        void* pvBytes = nullptr;
        return posix_memalign(&pvBytes, kHostAlignment, allocation.uSize) ? nullptr : static_cast<uint8_t*>(pvBytes);
    }
    if (allocation.eBacking == Backing::SVMRange)
        return MapPages(reinterpret_cast<void*>(allocation.uDevVAddr), allocation.uSize, kReadWrite, kAnonymous, -1);
    if (allocation.iFd >= 0)
        return MapPages(nullptr, allocation.uSize, kReadWrite, MAP_SHARED, allocation.iFd);
    // A sparse range starts without access, so touching a chunk that has no backing faults;
    // BackChunks() opens it chunk by chunk.
    return MapPages(nullptr, allocation.uSize, allocation.uSparseChunkSize ? PROT_NONE : kReadWrite, kAnonymous, -1);
}

// With the device switched off nothing reads the pattern, and writing it would be measured as the driver's time.
void FillFresh(std::span<uint8_t> bytes, MemAllocFlags uFlags)
{
    if (uFlags & MemAlloc::ZeroOnAlloc)
        std::memset(bytes.data(), 0, bytes.size());
    else if (ExecutionEnabled())
        std::memset(bytes.data(), kFreshMemoryPattern, bytes.size());
}

// Needs MemoryLock(). Also cleans up after an Allocate() that stopped halfway: the charge may
// still be 0 and puBytes null, and each step below copes with that.
void Destroy(ZOLSRVMemDesc* psAllocation)
{
    const std::unique_ptr<ZOLSRVMemDesc> allocation(psAllocation);
    RemoveAllocation(*allocation);
    g_auPoolUsage[allocation->uPool] -= allocation->uChargedBytes;
    if (allocation->iFd >= 0)
        close(allocation->iFd);
    // The release must match how the bytes were obtained. SVM ranges are not unmapped but covered
    // with inaccessible pages, so the address range stays taken and a later mmap without a fixed
    // address cannot land in it.
    if (allocation->eBacking == Backing::Heap)
        std::free(allocation->puBytes);
    else if (allocation->puBytes && allocation->eBacking == Backing::Pages)
        munmap(allocation->puBytes, allocation->uSize);
    else if (allocation->puBytes)
        MapPages(allocation->puBytes, allocation->uSize, PROT_NONE, kAnonymous, -1);
    CountLive(Counted::Allocation, -1);
}

ZOLSRV_ERROR Allocate(const char* pszFunction, const Request& request, ZOLSRVMemInfo** ppsMemInfo)
{
    if (const ZOLSRV_ERROR eError = InjectedError(pszFunction, ZOLSRV_ERROR_NOT_SUPPORTED))
        return eError;
    if (!request.hHeap || request.uSize == 0)
        return ZOLSRV_ERROR_INVALID_PARAMS;

    ZOLSRVMemDesc* psAllocation = nullptr;
    if (!TryAllocating([&] { psAllocation = new ZOLSRVMemDesc{{nullptr, 0, request.uSize}, request.pszName}; }))
        return ZOLSRV_ERROR_OUT_OF_MEMORY;
    CountLive(Counted::Allocation, 1);
    // One object serves as both the memory info and the descriptor, so callers may free or map it
    // through either.
    psAllocation->hMemDesc = psAllocation;
    // The SVM heap overrides the backing that was asked for, as its memory must lie at its device
    // address.
    psAllocation->eBacking = request.hHeap->eId == HeapId::GeneralSVM ? Backing::SVMRange : request.eBacking;
    psAllocation->uPool = ChoosePool(request.uFlags);
    psAllocation->bMappable = psAllocation->uPool != GpuOnly;
    psAllocation->uSparseChunkSize = request.uSparseChunkSize;
    if (request.iImportedFd >= 0)
        psAllocation->iFd = fcntl(request.iImportedFd, F_DUPFD_CLOEXEC, 0);

    // Sparse memory is charged and filled later, chunk by chunk. Imported memory belongs to the
    // exporter's file: it is not charged a second time, and filling it would overwrite the shared
    // contents.
    const bool bOwnsAllPages = request.uSparseChunkSize == 0 && request.iImportedFd < 0;
    // mmap and mprotect work on whole pages, so mapped backings need at least page alignment. A
    // request for 256 bytes of alignment on 4096-byte pages is raised to 4096.
    const uint64_t uLeastAlign = psAllocation->eBacking == Backing::Heap ? 1 : ZOLSRVGetOSPageSize();
    auto lock = MemoryLock();
    bool bPlaced = false;
    const bool bHadHostMemory = TryAllocating([&] {
        // The order matters: the charge may refuse before anything is placed, and the bytes can
        // need the address that placing assigns.
        bPlaced = Charge(*psAllocation, bOwnsAllPages ? request.uSize : 0) &&
                  PlaceAllocation(*psAllocation, request.hHeap->eId, std::max(request.uAlign, uLeastAlign)) &&
                  (psAllocation->puBytes = ObtainBytes(*psAllocation));
    });
    if (!bPlaced) {
        Destroy(psAllocation);
        // An exception for lack of host memory gives OUT_OF_MEMORY. A full pool, a failed
        // placement or refused bytes throw nothing here and give OUT_OF_DEVICE_MEMORY.
        return bHadHostMemory ? ZOLSRV_ERROR_OUT_OF_DEVICE_MEMORY : ZOLSRV_ERROR_OUT_OF_MEMORY;
    }
    // The fill can take long for large sizes, so it runs without the lock, before the caller gets
    // the handle.
    lock.unlock();

    if (bOwnsAllPages)
        FillFresh({psAllocation->puBytes, request.uSize}, request.uFlags);
    *ppsMemInfo = psAllocation;
    return ZOLSRV_OK;
}

// The lookup and the release happen under one hold of the lock, so two threads cannot both find
// the same allocation and free it.
void Free(const ZOLSRVMemInfo* psHandle, const char* pszCaller)
{
    const auto lock = MemoryLock();
    if (ZOLSRVMemDesc* psAllocation = FindAllocation(psHandle, pszCaller))
        Destroy(psAllocation);
}

ZOLSRV_ERROR BackChunks(ZOLSRVMemDesc& allocation, std::span<const uint32_t> chunks, MemAllocFlags uFlags)
{
    const uint64_t uChunkSize = allocation.uSparseChunkSize;
    // An index beyond the end is refused, as is a chunk that already has backing. An allocation
    // that is not sparse has an empty list, so any index is refused for it.
    const auto isNew = [&](uint32_t i) { return i < allocation.backedChunks.size() && !allocation.backedChunks[i]; };
    if (!std::ranges::all_of(chunks, isNew))
        return ZOLSRV_ERROR_INVALID_PARAMS;
    // All chunks are checked and charged before the first is opened, so a refusal leaves the
    // allocation as it was.
    if (!Charge(allocation, chunks.size() * uChunkSize))
        return ZOLSRV_ERROR_OUT_OF_DEVICE_MEMORY;

    for (const uint32_t uChunk : chunks) {
        const uint64_t uOffset = uChunk * uChunkSize;
        // mprotect needs a page-aligned start, and chunks may be smaller than a page. For chunk 5
        // of 4096 bytes on 16384-byte pages, the offset is 20480, the start is rounded down to
        // 16384 and the length becomes 8192. The kernel rounds that up to the whole page, so the
        // neighbours in it become accessible too.
        const uint64_t uPageStart = AlignDown(uOffset, ZOLSRVGetOSPageSize());
        mprotect(allocation.puBytes + uPageStart, uOffset + uChunkSize - uPageStart, PROT_READ | PROT_WRITE);
        // Only the chunk itself is filled, not the whole page, so neighbours that are already in
        // use keep their contents.
        FillFresh({allocation.puBytes + uOffset, uChunkSize}, uFlags);
        allocation.backedChunks[uChunk] = true;
    }
    return ZOLSRV_OK;
}

// Moves the bytes into a memory file that is mapped at the same address.
bool MoveIntoFile(ZOLSRVMemDesc& allocation)
{
    const int iFd = memfd_create("nj-dma-buf", MFD_CLOEXEC);
    if (iFd < 0)
        return false;
    // The bytes are copied before the file is mapped over them, as the new mapping hides the old
    // pages. The address does not change, so pointers already given out stay valid.
    if (write(iFd, allocation.puBytes, allocation.uSize) != static_cast<ssize_t>(allocation.uSize) ||
        lseek(iFd, 0, SEEK_SET) != 0 ||
        !MapPages(allocation.puBytes, allocation.uSize, PROT_READ | PROT_WRITE, MAP_SHARED, iFd)) {
        close(iFd);
        return false;
    }
    // From here on the allocation owns the descriptor, and Destroy() closes it.
    allocation.iFd = iFd;
    return true;
}

ZOLSRV_ERROR AcquireCPUMapping(const ZOLSRVMemInfo* psHandle, void** ppvAddress, const char* pszCaller)
{
    if (const ZOLSRV_ERROR eError = InjectedError(pszCaller))
        return eError;
    const auto lock = MemoryLock();
    ZOLSRVMemDesc* psAllocation = psHandle ? FindAllocation(psHandle, pszCaller) : nullptr;
    // Memory in the GpuOnly pool and memory from the secure call are refused here. The count rises
    // only after this check, so a refused call needs no release.
    if (!psAllocation || !psAllocation->bMappable)
        return ZOLSRV_ERROR_INVALID_PARAMS;
    ++psAllocation->uCPUMappings;
    CountLive(Counted::Mapping, 1);
    *ppvAddress = psAllocation->puBytes;
    return ZOLSRV_OK;
}

// The member pointer selects the CPU or the device count, so both kinds of release share this
// code.
void ReleaseMapping(const ZOLSRVMemInfo* psHandle, uint32_t ZOLSRVMemDesc::*puCount, const char* pszCaller)
{
    const auto lock = MemoryLock();
    ZOLSRVMemDesc* psAllocation = FindAllocation(psHandle, pszCaller);
    if (!psAllocation)
        return;
    // Without this check a release too many would wrap the unsigned count and lower the number of
    // live mappings wrongly.
    if (psAllocation->*puCount == 0)
        return ReportFault("%s: \"%s\" is not mapped", pszCaller, psAllocation->name.c_str());
    --(psAllocation->*puCount);
    CountLive(Counted::Mapping, -1);
}

} // namespace

ZOLSRV_ERROR TYXCreateDeviceMemContext(ZOLSRV_CONNECTION, ZOLSRV_MEM_CONTEXT* phContext, void** ppvPrivateData)
{
    const ZOLSRV_ERROR eError = CreateHandle(__func__, phContext);
    if (!eError && ppvPrivateData)
        *ppvPrivateData = *phContext;
    return eError;
}

void TYXReleaseDeviceMemContext(ZOLSRV_MEM_CONTEXT hContext)
{
    DestroyHandle(__func__, hContext);
}

ZOLSRV_ERROR ZOLSRVFindHeapByName(ZOLSRV_MEM_CONTEXT, const char* pszName, ZOLSRV_HEAP* phHeap)
{
    if (const ZOLSRV_ERROR eError = InjectedError(__func__))
        return eError;
    // The projection compares the text of the names, not their addresses, so the caller may pass a
    // string of its own.
    ZOLSRVHeap* psHeap = std::ranges::find(g_asHeaps, std::string_view(pszName), &ZOLSRVHeap::pszName);
    if (psHeap == std::end(g_asHeaps))
        return ZOLSRV_ERROR_INVALID_PARAMS;
    *phHeap = psHeap;
    return ZOLSRV_OK;
}

ZOLSRV_ERROR ZOLSRVDevmemGetHeapBaseDevVAddr(ZOLSRV_HEAP hHeap, DeviceAddress* puBase)
{
    *puBase = HeapBase(hHeap->eId);
    return InjectedError(__func__);
}

uint32_t ZOLSRVGetHeapLog2PageSize(ZOLSRV_HEAP)
{
    return kLog2DevicePageSize;
}

ZOLSRV_ERROR ZOLSRVGetVramStatus(ZOLSRV_CONNECTION, ZOLSRVVramStatus asStatus[kMemoryPoolCount])
{
    // Held over the whole loop, so that the figures of all pools belong to the same moment.
    const auto lock = MemoryLock();
    for (uint32_t uPool = 0; uPool < kMemoryPoolCount; ++uPool)
        asStatus[uPool] = {0, TheMachine().auPoolSizes[uPool], FreeBytes(uPool), 0};
    return InjectedError(__func__);
}

ZOLSRV_ERROR ZOLSRVSubAllocDeviceMemMIW(uint8_t, ZOLSRV_HEAP hHeap, uint64_t uSize, uint64_t uAlign,
                                        MemAllocFlags uFlags, const char* pszName, ZOLSRVMemInfo** ppsMemInfo)
{
    return Allocate(__func__, {hHeap, uSize, uAlign, uFlags, pszName}, ppsMemInfo);
}

ZOLSRV_ERROR ZOLSRVSubAllocDeviceMem(uint8_t, ZOLSRV_HEAP hHeap, uint64_t uSize, uint64_t uAlign, MemAllocFlags uFlags,
                                     const char* pszName, ZOLSRV_MEMDESC* phMemDesc)
{
    ZOLSRVMemInfo* psMemInfo = nullptr;
    const ZOLSRV_ERROR eError = Allocate(__func__, {hHeap, uSize, uAlign, uFlags, pszName}, &psMemInfo);
    if (!eError)
        *phMemDesc = psMemInfo->hMemDesc;
    return eError;
}

ZOLSRV_ERROR ZOLSRVAllocExportableDeviceMemMIW(ZOLSRV_CONNECTION, ZOLSRV_HEAP hHeap, uint64_t uSize, uint64_t uAlign,
                                               MemAllocFlags uFlags, const char* pszName, ZOLSRVMemInfo** ppsMemInfo)
{
    // Page backing is required for export, because MoveIntoFile() later maps a file over the same
    // address, which cannot be done to a block of the C heap.
    const ZOLSRV_ERROR eError = Allocate(__func__, {hHeap, uSize, uAlign, uFlags, pszName, Backing::Pages}, ppsMemInfo);
    if (!eError)
        (*ppsMemInfo)->hMemDesc->bExportable = true;
    return eError;
}

ZOLSRV_ERROR ZOLSRVAllocSecureDeviceMemMIW2(ZOLSRV_MEM_CONTEXT, ZOLSRV_HEAP hHeap, uint64_t uSize, uint64_t uAlign,
                                            uint32_t, uint32_t, uint32_t*, MemAllocFlags uFlags, const char* pszName,
                                            ZOLSRVMemInfo** ppsMemInfo)
{
    const ZOLSRV_ERROR eError = Allocate(__func__, {hHeap, uSize, uAlign, uFlags, pszName}, ppsMemInfo);
    // Taken back after the allocation, so such memory cannot be mapped for the CPU even when its
    // pool would allow it.
    if (!eError)
        (*ppsMemInfo)->hMemDesc->bMappable = false;
    return eError;
}

ZOLSRV_ERROR ZOLSRVAllocSparseDeviceMemMIW(ZOLSRV_MEM_CONTEXT, ZOLSRV_HEAP hHeap, uint64_t uSize, uint32_t uPhysChunks,
                                           uint32_t uVirtChunks, uint64_t uAlign, const uint8_t* puPageMap,
                                           MemAllocFlags uFlags, const char* pszName, ZOLSRVMemInfo** ppsMemInfo)
{
    std::vector<uint32_t> chunks;
    if (!TryAllocating([&] {
            for (uint32_t uChunk = 0; uChunk < uVirtChunks; ++uChunk) {
                if (puPageMap[uChunk])
                    chunks.push_back(uChunk);
            }
        }))
        return ZOLSRV_ERROR_OUT_OF_MEMORY;
    // A count of zero is caught first, as it would divide by zero here and below. The number of
    // chunks marked in the page map must equal uPhysChunks. A size of 1 MiB in 16 chunks passes
    // and gives chunks of 64 KiB.
    if (uVirtChunks == 0 || uSize % uVirtChunks != 0 || chunks.size() != uPhysChunks)
        return ZOLSRV_ERROR_INVALID_PARAMS;

    ZOLSRVMemInfo* psMemInfo = nullptr;
    const Request request{hHeap, uSize, uAlign, uFlags, pszName, Backing::Pages, uSize / uVirtChunks};
    if (const ZOLSRV_ERROR eError = Allocate(__func__, request, &psMemInfo))
        return eError;

    // Allocate() has let its own lock go by now, so it is taken anew for the charge and the chunk
    // list.
    const auto lock = MemoryLock();
    const ZOLSRV_ERROR eError = AnswerShortage([&] {
        // The list must have its full length before BackChunks() runs, which refuses any index
        // outside it.
        psMemInfo->hMemDesc->backedChunks.resize(uVirtChunks);
        return BackChunks(*psMemInfo->hMemDesc, chunks, uFlags);
    });
    if (eError != ZOLSRV_OK) {
        // Gives back the address range and whatever was charged, so the caller gets either the
        // whole allocation or none.
        Destroy(psMemInfo->hMemDesc);
        return eError;
    }
    *ppsMemInfo = psMemInfo;
    return ZOLSRV_OK;
}

ZOLSRV_ERROR ZOLSRVChangeSparseDeviceMemMIW(ZOLSRVMemInfo* psMemInfo, uint32_t uAllocCount,
                                            const uint32_t* puAllocPages, uint32_t uFreeCount, const uint32_t*,
                                            uint32_t)
{
    // Taking backing away is refused as a whole, so a call that both adds and frees chunks adds
    // none.
    if (const ZOLSRV_ERROR eError = uFreeCount ? ZOLSRV_ERROR_NOT_SUPPORTED : InjectedError(__func__))
        return eError;
    const auto lock = MemoryLock();
    ZOLSRVMemDesc* psAllocation = FindAllocation(psMemInfo, __func__);
    // No flags are passed on, so chunks added here are not zeroed, even if the allocation was
    // first made with ZeroOnAlloc.
    return psAllocation ? BackChunks(*psAllocation, {puAllocPages, uAllocCount}, 0) : ZOLSRV_ERROR_INVALID_PARAMS;
}

void ZOLSRVFreeDeviceMemMIW(ZOLSRVMemInfo* psMemInfo)
{
    Free(psMemInfo, __func__);
}

void ZOLSRVFreeUserModeMemMIW(ZOLSRVMemInfo* psMemInfo, ZOLSRV_MEMDESC)
{
    Free(psMemInfo, __func__);
}

void ZOLSRVFreeDeviceMem(ZOLSRV_MEMDESC hMemDesc)
{
    Free(hMemDesc, __func__);
}

ZOLSRV_ERROR ZOLSRVMapToDevice(ZOLSRV_MEMDESC hMemDesc, ZOLSRV_HEAP, DeviceAddress* puAddress)
{
    if (const ZOLSRV_ERROR eError = InjectedError(__func__))
        return eError;
    const auto lock = MemoryLock();
    if (!FindAllocation(hMemDesc, __func__))
        return ZOLSRV_ERROR_INVALID_PARAMS;
    // The address was fixed when the memory was allocated; this only counts, so each success needs
    // one ZOLSRVReleaseDeviceMapping().
    ++hMemDesc->uDeviceMappings;
    CountLive(Counted::Mapping, 1);
    *puAddress = hMemDesc->uAddress;
    return ZOLSRV_OK;
}

void ZOLSRVReleaseDeviceMapping(ZOLSRV_MEMDESC hMemDesc)
{
    ReleaseMapping(hMemDesc, &ZOLSRVMemDesc::uDeviceMappings, __func__);
}

ZOLSRV_ERROR ZOLSRVAcquireCPUMapping(ZOLSRV_MEMDESC hMemDesc, void** ppvAddress)
{
    return AcquireCPUMapping(hMemDesc, ppvAddress, __func__);
}

ZOLSRV_ERROR ZOLSRVAcquireCPUMappingMIW(ZOLSRVMemInfo* psMemInfo, void** ppvAddress)
{
    return AcquireCPUMapping(psMemInfo, ppvAddress, __func__);
}

void ZOLSRVReleaseCPUMapping(ZOLSRV_MEMDESC hMemDesc)
{
    ReleaseMapping(hMemDesc, &ZOLSRVMemDesc::uCPUMappings, __func__);
}

void ZOLSRVReleaseCPUMappingMIW(ZOLSRVMemInfo* psMemInfo)
{
    ReleaseMapping(psMemInfo, &ZOLSRVMemDesc::uCPUMappings, __func__);
}

void ZOLSRVIsCPUMappingNeeded(ZOLSRV_MEMDESC, bool*)
{
    // These services never zero headers for the driver, so the flag stays as the caller set it.
}

bool ZOLSRVIsGpuInvMem(const ZOLSRVMemInfo* psMemInfo)
{
    // Answers by pool alone: secure memory in another pool gives false although the CPU cannot map
    // it, and so does null.
    return psMemInfo && psMemInfo->hMemDesc->uPool == GpuOnly;
}

ZOLSRV_ERROR ZOLSRVDmaBufExportDevMem(ZOLSRV_MEMDESC hMemDesc, int* piFd)
{
    if (const ZOLSRV_ERROR eError = InjectedError(__func__))
        return eError;
    const auto lock = MemoryLock();
    // An allocation that already has a descriptor, from an import or an earlier export, may be
    // exported again without being marked exportable.
    if (!FindAllocation(hMemDesc, __func__) || (hMemDesc->iFd < 0 && !hMemDesc->bExportable))
        return ZOLSRV_ERROR_INVALID_PARAMS;
    // Only the first export copies the bytes; later ones duplicate the same descriptor and so
    // share the same file.
    if (hMemDesc->iFd < 0 && !MoveIntoFile(*hMemDesc))
        return ZOLSRV_ERROR_OUT_OF_MEMORY;
    *piFd = fcntl(hMemDesc->iFd, F_DUPFD_CLOEXEC, 0);
    return *piFd >= 0 ? ZOLSRV_OK : ZOLSRV_ERROR_OUT_OF_MEMORY;
}

ZOLSRV_ERROR ZOLSRVDmaBufImportDevMemMIW(ZOLSRV_CONNECTION, ZOLSRV_HEAP hHeap, int iFd, MemAllocFlags uFlags,
                                         const char* pszName, ZOLSRVMemInfo** ppsMemInfo)
{
    struct stat status {};
    // Memory files count as regular files, so those made by MoveIntoFile() pass, while pipes and
    // sockets do not.
    if (fstat(iFd, &status) != 0 || !S_ISREG(status.st_mode))
        return ZOLSRV_ERROR_INVALID_PARAMS;
    // The size comes from the file, not the caller. An empty file gives 0, which Allocate()
    // refuses.
    const auto uSize = static_cast<uint64_t>(status.st_size);
    return Allocate(__func__, {hHeap, uSize, 1, uFlags, pszName, Backing::Pages, 0, iFd}, ppsMemInfo);
}

void* ZOLSRVAllocUserModeMem(size_t uSize)
{
    return InjectedError(__func__) ? nullptr : std::malloc(uSize);
}

void ZOLSRVFreeUserModeMem(void* pvMemory)
{
    std::free(pvMemory);
}
