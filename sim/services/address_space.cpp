/*
 * Gives device allocations their addresses and turns addresses back into bytes. PlaceAllocation
 * picks a free range in a heap and enters the allocation in one table, ordered by address, that
 * FindMemory and Resolve search. The mutex is not recursive: FindMemory, Resolve,
 * DescribeAllocation and LiveAllocationNames lock it themselves and must not be called with it
 * held, whereas PlaceAllocation, RemoveAllocation and FindAllocation rely on the caller's lock.
 */
#include "sim/services/address_space.h"

#include "common/services/arithmetic.h"
#include "sim/services/allocation.h"
#include "sim/services/control.h"
#include "sim/services/faults.h"
#include "sim/services/immortal.h"

#include <algorithm>
#include <cinttypes>
#include <map>
#include <sys/mman.h>
#include <unordered_set>

namespace sim {
namespace {

constexpr uint64_t kSmallHeapSpan = uint64_t{1} << 32;
constexpr uint64_t kGeneralHeapSpan = uint64_t{1} << 37;

// Unmapped room behind every allocation, so that an overrun faults and does not land in a neighbour.
constexpr uint64_t kGuardBytes = 256;

// Below 2^45 and above every other heap. AddressSanitizer leaves the first free; ThreadSanitizer and 39-bit Arm systems
// leave the second.
constexpr uintptr_t kSVMCandidates[] = {0x1800'0000'0000, 0x60'0000'0000};

struct AddressSpace {
    std::mutex mutex;
    // Keyed by start address. The ranges do not overlap, so the last start at or before an address
    // is the only candidate for it.
    std::map<DeviceAddress, ZOLSRVMemDesc*> byAddress;
    // Handles are looked up here by pointer value alone, so a stale one can be rejected without
    // being read.
    std::unordered_set<const ZOLSRVMemInfo*> live;
    std::map<HeapId, DeviceAddress> cursors;
};

AddressSpace& TheSpace()
{
    return Immortal<AddressSpace>();
}

DeviceAddress ReserveSVMRange()
{
    for (const uintptr_t uWanted : kSVMCandidates) {
        // Without MAP_FIXED the wanted address is only a hint, so nothing already mapped is
        // replaced. PROT_NONE and MAP_NORESERVE claim address room but no memory.
        void* pvRange = mmap(reinterpret_cast<void*>(uWanted), kSmallHeapSpan, PROT_NONE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (reinterpret_cast<uintptr_t>(pvRange) == uWanted)
            return uWanted;
        // The kernel chose another place, which is given back before the next candidate is tried.
        if (pvRange != MAP_FAILED)
            munmap(pvRange, kSmallHeapSpan);
    }
    return 0;
}

DeviceAddress HeapStart(HeapId eHeap)
{
    if (eHeap != HeapId::GeneralSVM)
        return HeapBase(eHeap);
    // Reserved once per process, at first use. A failure is kept too, and PlaceAllocation then
    // returns false for this heap.
    static const DeviceAddress uSVMStart = ReserveSVMRange();
    return uSVMStart;
}

// The first free range at or after uFrom; 0 when there is none.
DeviceAddress FindGap(DeviceAddress uFrom, DeviceAddress uEnd, uint64_t uSize, uint64_t uAlign, uint64_t uGuard)
{
    const auto& byAddress = TheSpace().byAddress;
    auto next = byAddress.upper_bound(uFrom);
    if (next != byAddress.begin())
        --next;
    DeviceAddress uCandidate = AlignUp(uFrom, uAlign);
    // Take uFrom 0x1100, size 0x200, alignment and guard 0x100, and an allocation of 0x300 at
    // 0x1000. It starts below 0x1400, so the candidate moves to 0x1400. If the next one starts at
    // 0x1700, the loop ends, as range and guard just fit before it.
    for (; next != byAddress.end() && next->first < uCandidate + uSize + uGuard; ++next)
        uCandidate = std::max(uCandidate, AlignUp(next->first + next->second->uSize + uGuard, uAlign));
    return RangeFits(uCandidate, uSize, uEnd) ? uCandidate : 0;
}

uint64_t BackedBytesFrom(const ZOLSRVMemDesc& allocation, uint64_t uOffset)
{
    // No chunk list means that the allocation is backed throughout.
    if (allocation.backedChunks.empty())
        return allocation.uSize - uOffset;
    const auto first = allocation.backedChunks.begin();
    const auto hole = std::find(first + static_cast<ptrdiff_t>(uOffset / allocation.uSparseChunkSize),
                                allocation.backedChunks.end(), false);
    // With chunks of 0x1000 and only the third unbacked, offset 0x1800 yields 0x2000 - 0x1800 =
    // 0x800 bytes. Offset 0x2400 lies in the hole itself, and the maximum makes that 0 where the
    // subtraction would wrap.
    return std::max(static_cast<uint64_t>(hole - first) * allocation.uSparseChunkSize, uOffset) - uOffset;
}

} // namespace

std::unique_lock<std::mutex> MemoryLock()
{
    return std::unique_lock(TheSpace().mutex);
}

bool PlaceAllocation(ZOLSRVMemDesc& allocation, HeapId eHeap, uint64_t uAlign)
{
    const DeviceAddress uStart = HeapStart(eHeap);
    const DeviceAddress uEnd = uStart + (eHeap == HeapId::General ? kGeneralHeapSpan : kSmallHeapSpan);
    if (uStart == 0)
        return false;

    DeviceAddress uAddress = 0;
    if (eHeap == HeapId::FBCDC) {
        // An entry's index comes from its address, so the table is kept packed.
        uAddress = FindGap(uStart, uEnd, allocation.uSize, uAlign, 0);
    } else {
        // Addresses are reused as late as possible, so that a stale one faults. Offset 0 stays unmapped.
        DeviceAddress& uCursor = TheSpace().cursors[eHeap];
        const DeviceAddress uFirst = uStart + kGuardBytes;
        uAddress = FindGap(std::max(uCursor, uFirst), uEnd, allocation.uSize, uAlign, kGuardBytes);
        // Past the cursor the heap is full, so ranges freed earlier are now considered.
        if (uAddress == 0)
            uAddress = FindGap(uFirst, uEnd, allocation.uSize, uAlign, kGuardBytes);
        uCursor = uAddress + allocation.uSize + kGuardBytes;
    }
    if (uAddress == 0)
        return false;

    allocation.uDevVAddr = allocation.uAddress = uAddress;
    // The table keeps a pointer to the record, which must stay in place until RemoveAllocation.
    TheSpace().byAddress.emplace(uAddress, &allocation);
    TheSpace().live.insert(&allocation);
    return true;
}

void RemoveAllocation(const ZOLSRVMemDesc& allocation)
{
    // Erased by uAddress, the key used at placement, since uDevVAddr may have changed.
    TheSpace().byAddress.erase(allocation.uAddress);
    TheSpace().live.erase(&allocation);
}

ZOLSRVMemDesc* FindAllocation(const ZOLSRVMemInfo* psHandle, const char* pszCaller)
{
    // The handle is read only once it is known to be live. Null is never in the set and is
    // reported like any other unknown handle.
    if (TheSpace().live.contains(psHandle))
        return psHandle->hMemDesc;
    ReportFault("%s: %p is no live allocation", pszCaller, static_cast<const void*>(psHandle));
    return nullptr;
}

ZOLSRVMemInfo DescribeAllocation(ZOLSRV_MEMDESC hMemDesc)
{
    const auto lock = MemoryLock();
    return TheSpace().live.contains(hMemDesc) ? ZOLSRVMemInfo{hMemDesc, hMemDesc->uAddress, hMemDesc->uSize}
                                              : ZOLSRVMemInfo{};
}

std::span<uint8_t> FindMemory(DeviceAddress uAddress)
{
    const auto lock = MemoryLock();
    const auto after = TheSpace().byAddress.upper_bound(uAddress);
    if (after == TheSpace().byAddress.begin())
        return {};
    const ZOLSRVMemDesc& allocation = *std::prev(after)->second;
    const uint64_t uOffset = uAddress - allocation.uAddress;
    // The address lies in the guard or in free room behind the allocation.
    if (uOffset >= allocation.uSize)
        return {};
    return {allocation.puBytes + uOffset, BackedBytesFrom(allocation, uOffset)};
}

uint8_t* Resolve(DeviceAddress uAddress, uint64_t uSize)
{
    const std::span<uint8_t> bytes = FindMemory(uAddress);
    // A size of 0 passes even at an unmapped address, and the result may then be null.
    if (bytes.size() < uSize)
        ThrowFault("%" PRIu64 " bytes at 0x%" PRIx64 ", of which %zu are mapped", uSize, uAddress, bytes.size());
    return bytes.data();
}

std::vector<std::string> LiveAllocationNames()
{
    const auto lock = MemoryLock();
    std::vector<std::string> names;
    for (const auto& [uAddress, psAllocation] : TheSpace().byAddress)
        names.push_back(psAllocation->name);
    return names;
}

} // namespace sim
