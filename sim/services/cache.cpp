// Memory is coherent here, so cache operations are only recorded, for tests to check.
#include "platform/services/cache.h"

#include "common/services/host_memory.h"
#include "sim/services/control.h"
#include "sim/services/handles.h"
#include "sim/services/immortal.h"

#include <mutex>
#include <span>
#include <utility>

using namespace sim;

// Holds operations until ZOLSRVCacheOpBatchExec passes them to the log, so a batch destroyed
// unexecuted leaves nothing there.
struct ZOLSRVCacheBatch {
    std::vector<CacheOperation> operations;
};

namespace {

struct CacheLog {
    std::mutex mutex;
    // Nothing turns this off again once TakeCacheOperations has set it, so the log grows between
    // takes from then on.
    bool bRecording = false;
    std::vector<CacheOperation> executed;
};

void Execute(std::span<const CacheOperation> operations)
{
    CacheLog& log = Immortal<CacheLog>();
    const std::lock_guard lock(log.mutex);
    if (log.bRecording)
        std::ignore =
            TryAllocating([&] { log.executed.insert(log.executed.end(), operations.begin(), operations.end()); });
}

} // namespace

std::vector<CacheOperation> sim::TakeCacheOperations()
{
    CacheLog& log = Immortal<CacheLog>();
    const std::lock_guard lock(log.mutex);
    // Set under the same lock as the exchange, so no operation can slip between them. The first
    // call returns an empty list.
    log.bRecording = true;
    return std::exchange(log.executed, {});
}

ZOLSRV_ERROR ZOLSRVCacheOpExec(ZOLSRV_CONNECTION, ZOLSRV_MEMDESC hMemDesc, void*, uint64_t uOffset, uint64_t uSize,
                               CacheOp eOp, uint32_t, ZOLSRV_TIMELINE)
{
    const CacheOperation operation{hMemDesc, uOffset, uSize, eOp};
    Execute({&operation, 1});
    // The operation is already logged when the injected error is looked up, so a call that a test
    // makes fail still shows in the log.
    return InjectedErrorIfNamed(__func__);
}

ZOLSRV_ERROR ZOLSRVCacheOpBatchCreate(ZOLSRV_CONNECTION, ZOLSRV_CACHE_BATCH* phBatch)
{
    return CreateHandle(__func__, phBatch);
}

ZOLSRV_ERROR ZOLSRVCacheOpBatchStart(ZOLSRV_CACHE_BATCH)
{
    return InjectedError(__func__);
}

ZOLSRV_ERROR ZOLSRVCacheOpBatchAdd(ZOLSRV_CACHE_BATCH hBatch, ZOLSRV_MEMDESC hMemDesc, uint64_t uOffset, uint64_t uSize,
                                   CacheOp eOp)
{
    return AnswerShortage([&] {
        hBatch->operations.push_back({hMemDesc, uOffset, uSize, eOp});
        return ZOLSRV_OK;
    });
}

ZOLSRV_ERROR ZOLSRVCacheOpBatchExec(ZOLSRV_CACHE_BATCH hBatch, ZOLSRV_TIMELINE)
{
    if (!hBatch->operations.empty())
        Execute(hBatch->operations);
    // Makes the batch ready for reuse: three adds, an exec, one add and another exec log three
    // operations and then one, not three and then four.
    hBatch->operations.clear();
    return InjectedErrorIfNamed(__func__);
}

ZOLSRV_ERROR ZOLSRVCacheOpBatchDestroy(ZOLSRV_CACHE_BATCH hBatch)
{
    return DestroyHandle(__func__, hBatch);
}
