/*
 * Hands out small slots of mapped device memory in which the progress of GPU work can be read core
 * by core. A slot is marked queued when the pool gives it out, its device address tells the GPU
 * where to write, and a read merges the words of the chosen cores into one state. Freeing marks it
 * unused and returns it to the free list. When that list is empty the pool adds a block of eight
 * slots.
 */
#include "opencl/commands/sync_object.h"

#include "opencl/core/global_context.h"

#include <atomic>

struct OCL_SyncObjectBlock {
    OCL_DeviceMemInfo sMemory;
    uint32_t uCoreCount = 0;
};

namespace {

constexpr uint32_t kSlotsPerBlock = 8;
constexpr uint32_t kSlotBytesPerCore = 32;
constexpr uint32_t kMaxStateWrites = 100;

// In bytes. With 2 cores a slot takes 64 bytes, so slot 3 starts at byte 192, which is word 48 of
// the mapping.
uint32_t SlotOffset(OCL_SyncObjectSlot sSlot)
{
    return sSlot.uIndex * sSlot.psBlock->uCoreCount * kSlotBytesPerCore;
}

// One for each core, at the start of the slot.
std::span<uint32_t> StateWords(OCL_SyncObjectSlot sSlot)
{
    const OCL_SyncObjectBlock& sBlock = *sSlot.psBlock;
    return {sBlock.sMemory.sMapping.Get<uint32_t>() + SlotOffset(sSlot) / sizeof(uint32_t), sBlock.uCoreCount};
}

uint32_t ReadWord(uint32_t& uWord)
{
    return std::atomic_ref(uWord).load(std::memory_order_acquire);
}

// A posted write can take a while to reach the device, and reading it back is what waits for that.
void WriteWords(std::span<uint32_t> words, OCL_SyncObjectState eState)
{
    // Each attempt stores every word again but checks just the last one. After kMaxStateWrites
    // attempts it returns without a report.
    for (uint32_t uAttempt = 0; uAttempt < kMaxStateWrites; ++uAttempt) {
        for (uint32_t& uWord : words)
            std::atomic_ref(uWord).store(eState, std::memory_order_release);
        if (ReadWord(words.back()) == eState)
            return;
    }
}

std::unique_ptr<OCL_SyncObjectBlock> CreateBlock(OCL_Device& sDevice)
{
    auto psBlock = TryNew<OCL_SyncObjectBlock>();
    if (!psBlock) {
        NJ_ERROR("Failed to allocate event block.");
        return nullptr;
    }

    psBlock->uCoreCount = OCL_Global().uCoreCount;
    OCL_DeviceMemInfo& sMemory = psBlock->sMemory;
    sMemory.psDevice = &sDevice;
    sMemory.pszName = "Synchronisation Object Block";
    sMemory.uSize = uint64_t{psBlock->uCoreCount} * kSlotBytesPerCore * kSlotsPerBlock;
    sMemory.uAlignment = kSlotBytesPerCore;
    sMemory.uFlags = CL_MEM_READ_WRITE;
    sMemory.bSVMCoherent = true;
    if (OCL_AllocDeviceMem(sMemory) != ZOLSRV_OK || !OCL_MapDeviceMem(sMemory))
        return nullptr;

    WriteWords({sMemory.sMapping.Get<uint32_t>(), sMemory.uSize / sizeof(uint32_t)}, OCL_SYNC_OBJECT_UNUSED);
    return psBlock;
}

} // namespace

const char* OCL_SyncObjectStateName(uint32_t uState)
{
    switch (uState) {
    case OCL_SYNC_OBJECT_COMPLETE: return "OCL_SYNC_OBJECT_COMPLETE";
    case OCL_SYNC_OBJECT_QUEUED: return "OCL_SYNC_OBJECT_QUEUED";
    case OCL_SYNC_OBJECT_ERROR: return "OCL_SYNC_OBJECT_ERROR";
    case OCL_SYNC_OBJECT_UNUSED: return "OCL_SYNC_OBJECT_UNUSED";
    default: NJ_ERROR("Sync object status: 0x%x", uState); return nullptr;
    }
}

// Defined here because the header only declares OCL_SyncObjectBlock, and destroying the block list
// needs the whole type.
OCL_SyncObjectPool::OCL_SyncObjectPool() = default;
OCL_SyncObjectPool::~OCL_SyncObjectPool() = default;

// The caller holds m_mutex.
bool OCL_SyncObjectPool::Grow(OCL_Device& sDevice)
{
    std::unique_ptr<OCL_SyncObjectBlock> psBlock = CreateBlock(sDevice);
    if (!psBlock)
        return false;

    const bool bListed = TryAllocating([&] {
        // Reserving first means that the pushes below cannot fail once the block is listed.
        // Rounding up to a power of two saves reallocations: a third block makes room for 4 * 8 =
        // 32 slots, though 24 exist.
        m_freeSlots.reserve(std::bit_ceil(m_blocks.size() + 1) * kSlotsPerBlock);
        m_blocks.push_back(std::move(psBlock));
    });
    if (!bListed) {
        NJ_ERROR("Failed to add new sync object block to block list.");
        return false;
    }
    // Pushed from the highest index down, so that slot 0 is at the back and is handed out first.
    for (uint32_t uIndex = kSlotsPerBlock; uIndex-- > 0;)
        m_freeSlots.push_back({m_blocks.back().get(), uIndex});
    return true;
}

OCL_SyncObjectSlot OCL_SyncObjectPool::Allocate(OCL_Device& sDevice)
{
    const ScopedLock lock(m_mutex);
    if (m_freeSlots.empty() && !Grow(sDevice))
        return {};
    const OCL_SyncObjectSlot sSlot = m_freeSlots.back();
    m_freeSlots.pop_back();
    OCL_SetSyncObjectState(sSlot, OCL_SYNC_OBJECT_QUEUED);
    return sSlot;
}

void OCL_SyncObjectPool::Free(OCL_SyncObjectSlot sSlot)
{
    // Has to come before the slot is listed: another thread could otherwise take it and mark it
    // queued, and this write would then wipe that out.
    OCL_SetSyncObjectState(sSlot, OCL_SYNC_OBJECT_UNUSED);
    const ScopedLock lock(m_mutex);
    m_freeSlots.push_back(sSlot);
}

// Needs a slot with a block, whereas setting and reading a state also accept one without.
DeviceAddress OCL_GetSyncObjectAddress(OCL_SyncObjectSlot sSlot)
{
    return sSlot.psBlock->sMemory.DevAddr() + SlotOffset(sSlot);
}

void OCL_SetSyncObjectState(OCL_SyncObjectSlot sSlot, OCL_SyncObjectState eState)
{
    if (sSlot.psBlock)
        WriteWords(StateWords(sSlot), eState);
}

OCL_SyncObjectState OCL_ReadSyncObjectSlot(OCL_SyncObjectSlot sSlot, uint32_t uCoreMask)
{
    if (!sSlot.psBlock)
        return OCL_SYNC_OBJECT_UNUSED;

    uint32_t uCoreBit = 1;
    // Bit n of the mask stands for word n. With a mask of 2, words of 1 and 0 read as complete,
    // because the first is not selected. A selected word that is no known state reads as an error.
    for (uint32_t& uWord : StateWords(sSlot)) {
        const bool bSelected = uCoreMask == 0 || (uCoreMask & uCoreBit);
        uCoreBit <<= 1;
        if (const uint32_t uState = ReadWord(uWord); bSelected && uState != OCL_SYNC_OBJECT_COMPLETE)
            return OCL_SyncObjectStateName(uState) ? static_cast<OCL_SyncObjectState>(uState) : OCL_SYNC_OBJECT_ERROR;
    }
    return OCL_SYNC_OBJECT_COMPLETE;
}
