// Sync objects: a word for each core in device memory, which the GPU clears when it has finished the work before it.
// The pool's mutex guards which slots are taken; the words are atomics shared with the GPU.
#pragma once

#include "opencl/core/object_mutex.h"
#include "opencl/core/objects.h"

#include <memory>
#include <vector>

enum OCL_SyncObjectState : uint32_t {
    OCL_SYNC_OBJECT_COMPLETE = 0,
    OCL_SYNC_OBJECT_QUEUED = 1,
    OCL_SYNC_OBJECT_ERROR = 2,
    OCL_SYNC_OBJECT_UNUSED = 0x7F7F7F7F,
};

// Null, after a message, for a word that is no state.
const char* OCL_SyncObjectStateName(uint32_t uState);

struct OCL_SyncObjectBlock;

struct OCL_SyncObjectSlot {
    OCL_SyncObjectBlock* psBlock = nullptr;
    uint32_t uIndex = 0;
};

// A context's blocks of slots. They stay until the context goes.
class OCL_SyncObjectPool {
public:
    OCL_SyncObjectPool();
    ~OCL_SyncObjectPool();

    // A slot in the queued state, or one without a block.
    OCL_SyncObjectSlot Allocate(OCL_Device& sDevice);
    void Free(OCL_SyncObjectSlot sSlot);

private:
    bool Grow(OCL_Device& sDevice);

    OCL_Mutex m_mutex;
    std::vector<std::unique_ptr<OCL_SyncObjectBlock>> m_blocks;
    std::vector<OCL_SyncObjectSlot> m_freeSlots; // has room for every slot, so freeing never allocates
};

DeviceAddress OCL_GetSyncObjectAddress(OCL_SyncObjectSlot sSlot);
void OCL_SetSyncObjectState(OCL_SyncObjectSlot sSlot, OCL_SyncObjectState eState);

// The first state among the selected cores that is not complete. A mask of 0 selects them all.
OCL_SyncObjectState OCL_ReadSyncObjectSlot(OCL_SyncObjectSlot sSlot, uint32_t uCoreMask);
