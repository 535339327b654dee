#include "common/services/heap.h"

#include "common/services/hash_table.h"
#include "sim/services/address_space.h"
#include "tests/common/services/services_fixture.h"
#include "tests/support/host_failure.h"

#include <random>

namespace {

using Heap = ServicesTest;

TEST_F(Heap, RandomBlocksNeverOverlapAndMergeBackIntoChunks)
{
    const UCHMemHeapPtr heap = UCH_MemHeapCreate(MemHeapKind::USC_CODE, screen.hGeneralHeap, 0x1000);
    std::map<DeviceAddress, UCHMemBlock*> live;
    std::mt19937 random(1);
    for (int i = 0; i < 4000; ++i) {
        if (!live.empty() && random() % 5 < 2) {
            UCH_MemHeapFree(live.extract(std::next(live.begin(), random() % live.size())).mapped());
            continue;
        }
        const uint32_t uSize = random() % 3000;
        UCHMemBlock* psBlock = UCH_MemHeapAllocate(*heap, uSize);
        ASSERT_EQ(psBlock->uSize, (uSize + 24 + 127) / 128 * 128);
        ASSERT_EQ(sim::Resolve(psBlock->uDevAddr + 0x1000, psBlock->uSize), psBlock->pvCPUAddr);
        const auto next = live.lower_bound(psBlock->uDevAddr);
        ASSERT_TRUE(next == live.end() || psBlock->uDevAddr + psBlock->uSize <= next->first);
        ASSERT_TRUE(next == live.begin() ||
                    std::prev(next)->first + std::prev(next)->second->uSize <= psBlock->uDevAddr);
        live[psBlock->uDevAddr] = psBlock;
    }
    for (const auto& [uAddress, psBlock] : live)
        UCH_MemHeapFree(psBlock);

    const int64_t iChunks = sim::GetLiveCounts().iAllocations;
    EXPECT_EQ(UCH_MemHeapAllocate(*heap, kLargeHeapChunkSize - 23), nullptr);
    std::vector<UCHMemBlock*> wholeChunks;
    for (int64_t i = 0; i < iChunks; ++i)
        wholeChunks.push_back(UCH_MemHeapAllocate(*heap, kLargeHeapChunkSize - 24));
    EXPECT_EQ(sim::GetLiveCounts().iAllocations, iChunks);
    for (UCHMemBlock* psBlock : wholeChunks)
        UCH_MemHeapFree(psBlock);
}

TEST_F(Heap, FailedAllocationGivesNullAndLeavesTheHeapUsable)
{
    const UCHMemHeapPtr heap = UCH_MemHeapCreate(MemHeapKind::PDS_CODE, screen.hGeneralHeap, 0);
    for (const char* pszCall : {"ZOLSRVSubAllocDeviceMemMIW", "ZOLSRVAcquireCPUMapping"}) {
        sim::FailCall(pszCall);
        EXPECT_EQ(UCH_MemHeapAllocate(*heap, 16), nullptr);
    }
    for (const uint32_t uNth : {1, 2, 3}) {
        const HostAllocationFailure failure(uNth);
        EXPECT_EQ(UCH_MemHeapAllocate(*heap, 16), nullptr);
    }

    sim::SetClientEventFilter(EventClass::GLES, ~0u);
    UCH_MemHeapFree(UCH_MemHeapAllocateTracked(*heap, 16, {nullptr, 5, 6, EventFilter::TrackEnd}));
    const std::vector<sim::ClientEvent> events = sim::TakeClientEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].uId, 75u);
    ASSERT_EQ(events[0].data.size(), 68u);
    const uint32_t auExpected[] = {128, 28, 1, 40, 5, 6};
    EXPECT_EQ(std::memcmp(events[0].data.data(), auExpected, sizeof(auExpected)), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(&events[0].data[24]), "MemHeap:PDS_CODE");
}

TEST(HashTable, FindsTheNewestValueOfExactlyThatKey)
{
    const uint32_t auZero[] = {0}, auKey[] = {1, 2};
    EXPECT_EQ(HashTableHashKey(auZero), 0xDDA9E0AEu);
    EXPECT_EQ(HashTableHashKey(auKey), 0x67A8F89Cu);

    int aiDestroyed[2] = {};
    HashTable table;
    ASSERT_TRUE(HashTableCreate(table, [](void*, void* pvValue) { ++*static_cast<int*>(pvValue); }));
    HashTableInsert(table, 9, auKey, &aiDestroyed[0]);
    HashTableEntry* psNewer = HashTableInsert(table, 9, auKey, &aiDestroyed[1]);
    {
        HostAllocationFailure failure(1);
        EXPECT_EQ(HashTableLookup(table, 9, auKey), &aiDestroyed[1]);
        EXPECT_EQ(HashTableInsert(table, 9, auZero, aiDestroyed), nullptr);
    }
    EXPECT_EQ(HashTableLookup(table, 9, std::span(auKey, 1)), nullptr);

    HashTableRemoveEntry(nullptr, table, *psNewer);
    EXPECT_EQ(HashTableLookup(table, 9, auKey), &aiDestroyed[0]);
    HashTableDestroy(nullptr, table);
    EXPECT_TRUE(aiDestroyed[0] == 1 && aiDestroyed[1] == 1);
}

} // namespace
