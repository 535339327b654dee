// What the contexts of a share group have in common. The last context to leave destroys it.
#pragma once

#include "common/services/hash_table.h"
#include "common/services/heap.h"
#include "common/services/mutex.h"
#include "gles1/context/names.h"
#include "gles1/draw/flush_list.h"
#include "gles1/texture/texture_manager.h"
#include "platform/flags.h"

struct RMClientState;

struct ContextSharedState {
    Mutex hPrimaryLock; // Guards the count and the names tables.
    uint32_t uRefCount = 1;
    uint32_t uId = 0; // The client id of the first context.
    std::array<std::unique_ptr<NamesArray>, kNumSharedNameTypes> apsNamesArrays;

    Mutex hSecondaryLock; // Guards texture residency and the sampler-state table.
    std::unique_ptr<TextureManager> psTextureManager;
    HashTable sSamplerStateTable;

    Mutex hFlushListLock;
    FlushList FlushListHead;

    UCHMemHeapPtr psUSCVertexCodeHeap;
    UCHMemHeapPtr psUSCFragmentCodeHeap;
    UCHMemHeapPtr psPDSFragmentCodeHeap;
    UCHMemHeapPtr psPDSVertexCodeHeap;
    UCHMemHeapPtr psTextureStateHeap; // Only with EnableStaticTextureState.
    UCHMemHeapPtr psBufferObjectHeap;

    ZOLSRVMemInfo* psBorderColourTable = nullptr;

    NamesArray& Names(NameType eType) { return *apsNamesArrays[ToUnderlying(eType)]; }
};

// Leaves the context without shared state when it fails.
bool CreateSharedState(GLES1Context& gc);
void JoinSharedState(GLES1Context& gc, ContextSharedState& sShared);
void FreeContextSharedState(GLES1Context& gc);

bool SharedStateCompatible(const RMClientState& a, const RMClientState& b);
