// The way into every hash table of a context or its share group. The caller holds whatever guards the table.
#pragma once

#include "common/services/hash_table.h"
#include "gles1/context/context.h"

// HashTableInsert, with a failure also reported to the application.
inline HashTableEntry* InsertIntoCache(GLES1Context& gc, HashTable& table, uint32_t uHash, HashKey key, void* pvValue)
{
    HashTableEntry* psEntry = HashTableInsert(table, uHash, key, pvValue);
    if (!psEntry)
        SetError(gc, GL_OUT_OF_MEMORY);
    return psEntry;
}
