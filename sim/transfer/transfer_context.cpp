// The TYX transfer calls: the OpenCL library's way into the copy engine. All contexts share one in-order queue.
#include <bit>
#include <mutex>

#include "common/services/arithmetic.h"
#include "platform/hw/fbc_table.h"
#include "platform/transfer_request.h"
#include "sim/formats/formats.h"
#include "sim/services/device_queue.h"
#include "sim/services/handles.h"
#include "sim/services/immortal.h"
#include "sim/services/threads.h"
#include "sim/transfer/copy_engine.h"

struct TYXTransferContextRecord {
    std::shared_ptr<sim::DeviceQueue> psQueue;
};

namespace {

// The last context to go takes the queue with it, so no thread outlives the driver's teardown. The record itself is
// never destroyed, as the driver may still make contexts while the process runs its exit handlers.
struct SharedQueue {
    std::mutex mutex;
    std::weak_ptr<sim::DeviceQueue> psQueue;
};

std::shared_ptr<sim::DeviceQueue> ShareQueue()
{
    SharedQueue& shared = sim::Immortal<SharedQueue>();
    const std::lock_guard lock(shared.mutex);
    std::shared_ptr<sim::DeviceQueue> psQueue = shared.psQueue.lock();
    if (!psQueue)
        shared.psQueue = psQueue = std::make_shared<sim::DeviceQueue>();
    return psQueue;
}

// A compressed surface keeps its texels, uncompressed, behind its headers.
TQSurface SkipHeaders(TQSurface sSurface)
{
    if (sSurface.uFBCMode != 0 && !hw::FBCToken::IsToken.Test(sSurface.uDevAddr)) {
        const uint64_t uBytes =
            uint64_t{sSurface.uStrideInTexels} * sSurface.uHeight * sim::BytesPerPixel(sSurface.ePixelFormat);
        sSurface.uDevAddr += AlignUp<uint64_t>(uBytes / hw::kFBCTileBytes, hw::kFBCTileBytes);
    }
    return sSurface;
}

sim::TransferOp MakeOp(const OCL_TQRequest& sRequest)
{
    sim::TransferOp op{.sDest = SkipHeaders(sRequest.sDest)};
    if (sRequest.uFlags.Any(TQRequestFlag::Fill)) {
        op.sFillColour = std::bit_cast<sim::Texel>(sRequest.auFillColour);
    } else {
        op.sSource = SkipHeaders(sRequest.pasSources->sSurface);
        op.sRegion = *sRequest.pasSources->psRegions;
        op.eFilter = sRequest.pasSources->eFilter;
    }
    op.sRegion.sDest = sRequest.sDestRect;
    return op;
}

} // namespace

ZOLSRV_ERROR TYXCreateTransferContext(ZOLSRV_CONNECTION, const TYXTransferContextSetup*, TYXTransferContext* phContext)
{
    if (const ZOLSRV_ERROR eError = sim::InjectedError(__func__))
        return eError;
    return sim::AnswerShortage([&] {
        *phContext = new TYXTransferContextRecord{ShareQueue()};
        sim::CountLive(sim::Counted::OtherHandle, 1);
        return ZOLSRV_OK;
    });
}

ZOLSRV_ERROR TYXDestroyTransferContext(TYXTransferContext hContext)
{
    return sim::DestroyHandle(__func__, hContext);
}

// A test makes it refuse everything by failing it by name.
bool TYXQueueValidate(const OCL_TQRequest* psRequest)
{
    return sim::InjectedErrorIfNamed(__func__) == ZOLSRV_OK && sim::CanTransfer(MakeOp(*psRequest));
}

ZOLSRV_ERROR TYXQueueTransfer(TYXTransferContext hContext, const OCL_TQRequest* psRequest, ZOLSRV_FENCE* phUpdateFence,
                              const char*)
{
    if (const ZOLSRV_ERROR eError = sim::InjectedError(__func__))
        return eError;
    const sim::TransferOp op = MakeOp(*psRequest);
    if (!sim::CanTransfer(op))
        return ZOLSRV_ERROR_INVALID_PARAMS;

    const auto Run = [op] {
        if (sim::ExecutionEnabled())
            sim::RunTransfer(op);
    };
    if (const ZOLSRV_ERROR eError = hContext->psQueue->Submit({psRequest->hCheckFence}, Run, phUpdateFence))
        return eError;
    return phUpdateFence ? ZOLSRV_OK : ZOLSRV_ERROR_TRANSFER_PENDING;
}
