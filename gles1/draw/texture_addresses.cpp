/*
 * Turns a draw's texture slots into the list of addresses from which its shaders read sampler and
 * image words. PlaceTextureStateWords fills missing slots with the dummy texture, then, if the
 * application hint allows it, looks for kept blocks: sampler words in a table of the share group,
 * image words in a short list on each texture. When a slot cannot be served that way, the words of
 * all slots go to the frame's buffer instead, so a finished list does not mix the two sources.
 */
#include "gles1/draw/texture_addresses.h"

#include "common/services/arithmetic.h"
#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "gles1/context/cache_insert.h"
#include "gles1/draw/buffer_writes.h"
#include "gles1/draw/texture_units.h"
#include "gles1/texture/texture_object.h"

#include <bit>

namespace {

// The bits that the shift drops are lost, so the words have to start at a multiple of 1 <<
// hw::kTextureStateAddressShift.
uint32_t ShaderAddress(DeviceAddress uAddress)
{
    return Low32(uAddress >> hw::kTextureStateAddressShift);
}

// Null when the allocation fails. The caller has to hand the block to a cache or free it.
template <typename Words>
UCHMemBlock* NewStateBlock(GLES1Context& gc, const Words& auWords)
{
    UCHMemBlock* psBlock =
        UCH_MemHeapAllocateTracked(*gc.psSharedState->psTextureStateHeap, sizeof(auWords), TrackerFor(gc));
    if (psBlock)
        StoreUnaligned(psBlock->pvCPUAddr, auWords);
    return psBlock;
}

// Keyed by the words themselves, so textures with equal sampler state share one block.
const UCHMemBlock* FindOrKeepSamplerWords(GLES1Context& gc, const hw::SamplerWords& auWords)
{
    HashTable& sTable = gc.psSharedState->sSamplerStateTable;
    const auto auKey = std::bit_cast<std::array<uint32_t, sizeof(auWords) / kDwordBytes>>(auWords);
    const uint32_t uHash = HashTableHashKey(auKey);
    if (void* pvBlock = HashTableLookup(sTable, uHash, auKey))
        return static_cast<UCHMemBlock*>(pvBlock);

    UCHMemBlock* psBlock = NewStateBlock(gc, auWords);
    // Covers two outcomes: a failed allocation, which returns null, and a block that the table now
    // holds.
    if (!psBlock || InsertIntoCache(gc, sTable, uHash, auKey, psBlock))
        return psBlock;
    // The table did not take the block, so nothing else would free it.
    SetError(gc, GL_OUT_OF_MEMORY);
    UCH_MemHeapFree(psBlock, TrackerFor(gc));
    return nullptr;
}

// Queued draws may read any of a texture's blocks, so none is ever replaced.
const UCHMemBlock* FindOrKeepImageWords(GLES1Context& gc, TextureObject& sTexture, const hw::ImageWords& auWords)
{
    constexpr uint32_t kMaxEntries = 4;
    uint32_t uEntries = 0;
    for (auto* psEntry = sTexture.psCachedStateList.get(); psEntry; psEntry = psEntry->psNext.get(), uEntries++) {
        if (psEntry->auImageWords == auWords)
            return psEntry->psBlock;
    }
    // A fifth distinct set of words gets no block, and draws that use it go through the frame's
    // buffer.
    if (uEntries == kMaxEntries)
        return nullptr;

    std::unique_ptr<TextureStateCacheEntry> psEntry = TryNew<TextureStateCacheEntry>();
    if (!psEntry || !(psEntry->psBlock = NewStateBlock(gc, auWords)))
        return nullptr;
    psEntry->auImageWords = auWords;
    // The old head is moved out before psEntry takes its place, or the rest of the list would be
    // destroyed by the assignment.
    psEntry->psNext = std::move(sTexture.psCachedStateList);
    sTexture.psCachedStateList = std::move(psEntry);
    return sTexture.psCachedStateList->psBlock;
}

// Goes on after a slot that cannot be served, so that the others' blocks are there for later draws.
bool UseKeptBlocks(GLES1Context& gc, std::span<const TextureSlot> asSlots, TextureAddressList& auAddresses)
{
    bool bAllKept = true;
    for (size_t i = 0; i < asSlots.size(); i++) {
        const TextureSlot& sSlot = asSlots[i];
        const UCHMemBlock* psSampler = FindOrKeepSamplerWords(gc, sSlot.auSamplerWords);
        const UCHMemBlock* psImage =
            sSlot.psTexture ? FindOrKeepImageWords(gc, *sSlot.psTexture, sSlot.auImageWords) : nullptr;
        // A dummy slot has no texture, hence no image block. With three slots and a dummy in the
        // second, just the first pair of addresses is written, the third slot's blocks are still
        // looked up or made, and the result is false; UseFrameBuffer then overwrites the list.
        bAllKept = bAllKept && psSampler && psImage;
        if (bAllKept) {
            auAddresses[2 * i] = ShaderAddress(psSampler->uDevAddr);
            auAddresses[2 * i + 1] = ShaderAddress(psImage->uDevAddr);
        }
    }
    return bAllKept;
}

// All the image words come first, since they need the stricter alignment.
bool UseFrameBuffer(GLES1Context& gc, std::span<const TextureSlot> asSlots, TextureAddressList& auAddresses)
{
    constexpr CBufKind kKind = CBufKind::TEX_STATE_FRAG;
    const uint32_t uDwords = Low32(asSlots.size() * (sizeof(hw::ImageWords) + sizeof(hw::SamplerWords)) / kDwordBytes);
    uint32_t* puNext = CBUF_GetBufferSpace(gc.apsBuffers, uDwords, kKind);
    if (!puNext)
        return false;

    // Returns the address where these words begin, after moving puNext past them. The two loops
    // together use up exactly uDwords.
    const auto place = [&](const auto& auWords) {
        StoreUnaligned(puNext, auWords);
        const uint32_t* puWords = std::exchange(puNext, puNext + sizeof(auWords) / kDwordBytes);
        return ShaderAddress(CBUF_GetBufferDeviceAddress(gc.apsBuffers, puWords, kKind));
    };
    // Two slots lie in the buffer as image 0, image 1, sampler 0, sampler 1, and their addresses
    // go to entries 1, 3, 0 and 2.
    for (size_t i = 0; i < asSlots.size(); i++)
        auAddresses[2 * i + 1] = place(asSlots[i].auImageWords);
    for (size_t i = 0; i < asSlots.size(); i++)
        auAddresses[2 * i] = place(asSlots[i].auSamplerWords);
    CBUF_UpdateBufferPos(gc.apsBuffers, uDwords, kKind);
    return true;
}

} // namespace

bool PlaceTextureStateWords(GLES1Context& gc, uint32_t uSlotCount, TextureAddressList& auAddresses)
{
    if (uSlotCount == 0)
        return true;

    EnabledTextureUnits& sUnits = gc.sDraw.sUnits;
    // With one enabled unit and three slots wanted, slots 1 and 2 get the dummy while
    // uEnabledUnitCount stays at 1. As a dummy has no image block, such a draw ends in
    // UseFrameBuffer.
    for (uint32_t uSlot = sUnits.uEnabledUnitCount; uSlot < uSlotCount; uSlot++) {
        NJ_ERROR("LoadTextureState: Sampler object is not uninitialized for unit=%d, please check",
                 static_cast<int>(uSlot));
        sUnits.asSlots[uSlot] = DummyTextureSlot(gc);
    }
    const std::span<const TextureSlot> asSlots(sUnits.asSlots.data(), uSlotCount);
    return (gc.sAppHints.bEnableStaticTextureState && UseKeptBlocks(gc, asSlots, auAddresses)) ||
           UseFrameBuffer(gc, asSlots, auAddresses);
}

void FreeTextureStateCacheItem(void* pvContext, void* pvItem)
{
    const auto& gc = *static_cast<const GLES1Context*>(pvContext);
    // The heap belongs to the share group, and draws of its other contexts allocate from it under
    // this lock.
    const SharedObjectsLock lock(gc);
    UCH_MemHeapFree(static_cast<UCHMemBlock*>(pvItem), TrackerFor(gc));
}
