// The table behind every variant cache: keys are runs of 32-bit words, values are pointers that only the table's
// callback destroys. It takes no lock; its owner decides.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

using HashKey = std::span<const uint32_t>;
using HashDestroyFunction = void (*)(void* pvUser, void* pvValue);

struct HashTableEntry {
    uint32_t uHash;
    uint32_t uKeyWords;
    std::unique_ptr<uint32_t[]> puKey;
    void* pvValue;
    HashTableEntry* psNext;
};

struct HashTable {
    static constexpr uint32_t kBucketCount = 1024;
    // Not enforced here: caches that can do without an entry stop adding at this count.
    static constexpr uint32_t kEntryLimit = 8192;

    uint32_t uEntryCount = 0;
    HashDestroyFunction pfnDestroy = nullptr;
    std::unique_ptr<HashTableEntry*[]> ppsBuckets;
};

bool HashTableCreate(HashTable& table, HashDestroyFunction pfnDestroy);
// Does nothing for a table that was never created.
void HashTableDestroy(void* pvUser, HashTable& table);

uint32_t HashTableHashKey(HashKey key);

// The newest value under the key, or null.
void* HashTableLookup(const HashTable& table, uint32_t uHash, HashKey key);

// Copies the key and takes over the value. Null when the host is out of memory; the value is then still the caller's.
HashTableEntry* HashTableInsert(HashTable& table, uint32_t uHash, HashKey key, void* pvValue);

// Unlinks the entry and destroys it with its value.
void HashTableRemoveEntry(void* pvUser, HashTable& table, HashTableEntry& entry);
