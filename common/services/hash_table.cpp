/*
 * Chains entries in 1024 buckets, newest first, and keeps the full hash beside a private copy of
 * the key. Callers compute the hash with HashTableHashKey and pass it along with the key to lookup
 * and insertion; the two must belong together, since the hash alone picks the bucket. Destroying
 * the table uses the same removal as a single entry, so each entry's value reaches the callback.
 */
#include "common/services/hash_table.h"

#include "common/services/host_memory.h"
#include "common/services/log.h"

namespace {

constexpr uint32_t kGoldenRatio = 0x9E3779B9;

HashTableEntry*& Bucket(const HashTable& table, uint32_t uHash)
{
    // Returns the head link itself, so that insertion can write it. Hash 5123 falls into bucket 3,
    // as 5 * 1024 is 5120.
    return table.ppsBuckets[uHash % HashTable::kBucketCount];
}

} // namespace

bool HashTableCreate(HashTable& table, HashDestroyFunction pfnDestroy)
{
    table = {0, pfnDestroy, TryNewArray<HashTableEntry*>(HashTable::kBucketCount)};
    if (!table.ppsBuckets)
        NJ_ERROR("Hash table alloc failed");
    return table.ppsBuckets != nullptr;
}

void HashTableDestroy(void* pvUser, HashTable& table)
{
    if (!table.ppsBuckets)
        return;
    for (uint32_t uBucket = 0; uBucket < HashTable::kBucketCount; ++uBucket) {
        while (HashTableEntry* psEntry = table.ppsBuckets[uBucket])
            HashTableRemoveEntry(pvUser, table, *psEntry);
    }
    table.ppsBuckets.reset();
}

// The one-at-a-time hash, taken over whole words.
uint32_t HashTableHashKey(HashKey key)
{
    uint32_t uHash = kGoldenRatio;
    for (const uint32_t uWord : key) {
        uHash += uWord;
        uHash += uHash << 10;
        uHash ^= uHash >> 6;
    }
    uHash += uHash << 3;
    uHash ^= uHash >> 11;
    return uHash + (uHash << 15);
}

void* HashTableLookup(const HashTable& table, uint32_t uHash, HashKey key)
{
    for (const HashTableEntry* psEntry = Bucket(table, uHash); psEntry; psEntry = psEntry->psNext) {
        // Comparing the lengths first keeps memcmp from reading past the shorter key.
        if (psEntry->uHash == uHash && psEntry->uKeyWords == key.size() &&
            std::memcmp(psEntry->puKey.get(), key.data(), key.size_bytes()) == 0)
            return psEntry->pvValue;
    }
    return nullptr;
}

HashTableEntry* HashTableInsert(HashTable& table, uint32_t uHash, HashKey key, void* pvValue)
{
    auto psEntry = TryNew<HashTableEntry>();
    auto puKey = TryNewUninitialisedArray<uint32_t>(key.size());
    // Nothing is linked yet, so a failure leaves the table unchanged and frees whichever
    // allocation succeeded.
    if (!psEntry || !puKey)
        return nullptr;
    std::memcpy(puKey.get(), key.data(), key.size_bytes());

    HashTableEntry*& psHead = Bucket(table, uHash);
    *psEntry = {uHash, static_cast<uint32_t>(key.size()), std::move(puKey), pvValue, psHead};
    ++table.uEntryCount;
    return psHead = psEntry.release();
}

void HashTableRemoveEntry(void* pvUser, HashTable& table, HashTableEntry& entry)
{
    HashTableEntry** ppsLink = &Bucket(table, entry.uHash);
    // The walk ends only at the entry, which must therefore belong to this table.
    while (*ppsLink != &entry)
        ppsLink = &(*ppsLink)->psNext;
    *ppsLink = entry.psNext;

    table.pfnDestroy(pvUser, entry.pvValue);
    delete &entry;
    --table.uEntryCount;
}
