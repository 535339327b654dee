// Render contexts and targets, and the kick. A context has one device queue for geometry and one for renders.
#include "platform/render.h"
#include "sim/gpu/control.h"
#include "sim/gpu/control_stream.h"
#include "sim/gpu/pixel_back_end.h"
#include "sim/gpu/rasteriser.h"
#include "sim/gpu/recorder.h"
#include "sim/services/device_queue.h"
#include "sim/services/handles.h"
#include "sim/services/threads.h"

#include <memory>
#include <mutex>

namespace sim {
namespace {

// The work of one frame. Its kicks share it, so it outlives the target that they named.
class Frame {
public:
    void AddGeometry(const RenderKickRecord& sKick)
    {
        Run([&] {
            if (KickSampleMode::SampleCountLog2.Test(sKick.sCommand.uSampleMode))
                ThrowFault("Multisampled kicks are not modelled");
            RunGeometry(sKick.sTARegisters, m_sScene);
        });
    }

    void Render(const hw::PixelRegisterBlock& sRegisters)
    {
        Run([&] {
            Tile tile(m_sScene.uWidth, m_sScene.uHeight, sRegisters);
            if (hw::StencilClear::RunBackgroundObject.Test(sRegisters.uStencilClear))
                DrawBackground(sRegisters.sFrameBGObject, tile);
            for (const SceneDraw& sDraw : m_sScene.draws)
                Rasterise(sDraw, sRegisters, tile);
            StoreColour(tile, sRegisters);
            tile.StoreDepthAndStencil();
        });
    }

private:
    // After a fault nothing more of the frame runs, so that no plausible picture comes of it.
    void Run(auto fnStep)
    {
        const std::scoped_lock lock(m_mutex);
        if (!ExecutionEnabled() || std::exchange(m_bFaulted, true))
            return;
        const std::scoped_lock bus(MemoryBus());
        fnStep();
        m_bFaulted = false;
    }

    std::mutex m_mutex; // two contexts can kick into one frame
    Scene m_sScene;
    bool m_bFaulted = false;
};

} // namespace
} // namespace sim

struct TYXRenderContext {
    // Destroyed in reverse, so that the geometry that a render waits for has run.
    sim::DeviceQueue renders;
    sim::DeviceQueue geometry;
};

struct TYXRenderTarget {
    uint32_t uWidth;
    uint32_t uHeight;
    std::shared_ptr<sim::Frame> psOpenFrame{};
};

std::vector<sim::RenderKickRecord> sim::TakeRenderKicks()
{
    return Recorder<RenderKickRecord>::Take();
}

ZOLSRV_ERROR TYXCreateRenderContext(ZOLSRV_CONNECTION, TYXRenderContext** phContext)
{
    if (const ZOLSRV_ERROR eError = sim::InjectedError(__func__))
        return eError;
    *phContext = new TYXRenderContext;
    sim::CountLive(sim::Counted::OtherHandle, 1);
    return ZOLSRV_OK;
}

ZOLSRV_ERROR TYXDestroyRenderContext(ZOLSRV_CONNECTION, TYXRenderContext* hContext)
{
    return sim::DestroyHandle(__func__, hContext);
}

ZOLSRV_ERROR TYXAddRenderTarget(ZOLSRV_CONNECTION, uint32_t uWidth, uint32_t uHeight, uint32_t,
                                TYXRenderTarget** phTarget)
{
    return sim::CreateHandle(__func__, phTarget, uWidth, uHeight);
}

ZOLSRV_ERROR TYXRemoveRenderTarget(ZOLSRV_CONNECTION, TYXRenderTarget* hTarget)
{
    return sim::DestroyHandle(__func__, hTarget);
}

void TYXGetScreenXYMaxFromRenderTarget(TYXRenderTarget* hTarget, uint32_t* puMaxX, uint32_t* puMaxY)
{
    *puMaxX = hTarget->uWidth - 1;
    *puMaxY = hTarget->uHeight - 1;
}

// Depth and stencil buffers are always backed.
ZOLSRV_ERROR TYXAcquirePhysicalMappingZSBuffer(TYXZSBuffer* hBuffer)
{
    return hBuffer ? sim::InjectedError(__func__) : ZOLSRV_ERROR_INVALID_PARAMS;
}

// There is nothing to recover; the call is only counted.
void TYXRenderContextStalled(ZOLSRV_CONNECTION, TYXRenderContext*)
{
    sim::InjectedErrorIfNamed(__func__);
}

ZOLSRV_ERROR TYXKickTA(ZOLSRV_CONNECTION, const KickCommand* psCommand, ZOLSRV_FENCE* piTAFence, const char*,
                       ZOLSRV_FENCE* pi3DFence, const char*)
{
    using namespace sim;
    if (const ZOLSRV_ERROR eError = InjectedError(__func__))
        return eError;
    const bool bDiscards = psCommand->uFlags.Any(KickFlag::Discard);
    const bool bEndsFrame = bDiscards || psCommand->uFlags.Any(KickFlag::Render);
    if (!psCommand->hRenderContext || !psCommand->hRenderTarget || !piTAFence || bEndsFrame != (pi3DFence != nullptr)) {
        ReportFault("TYXKickTA: a handle or a fence pointer does not suit the flags 0x%x", psCommand->uFlags.Raw());
        return ZOLSRV_ERROR_INVALID_PARAMS;
    }

    return AnswerShortage([&] {
        const auto psKick = std::make_shared<const RenderKickRecord>(
            RenderKickRecord{*psCommand, *psCommand->psTARegisters, *psCommand->psPixelRegisters});
        Recorder<RenderKickRecord>::Add(*psKick);
        std::shared_ptr<Frame>& psOpenFrame = psCommand->hRenderTarget->psOpenFrame;
        if (!psOpenFrame)
            psOpenFrame = std::make_shared<Frame>();
        const std::shared_ptr<Frame> psFrame = psOpenFrame;

        // A kick that finds no room leaves the frame open, as it was. Whatever may run short comes before the first
        // job is queued, so that no geometry job is queued without its render.
        std::function<void()> geometry = [psKick, psFrame] { psFrame->AddGeometry(*psKick); };
        std::function<void()> render = [psKick, psFrame, bDiscards] {
            if (!bDiscards)
                psFrame->Render(psKick->sPixelRegisters);
        };
        TYXRenderContext& sContext = *psCommand->hRenderContext;
        if (const ZOLSRV_ERROR eError = bEndsFrame ? sContext.renders.Start() : ZOLSRV_OK)
            return eError;
        if (const ZOLSRV_ERROR eError =
                sContext.geometry.Submit({psCommand->iTACheckFence}, std::move(geometry), piTAFence))
            return eError;
        if (bEndsFrame) {
            if (const ZOLSRV_ERROR eError =
                    sContext.renders.Submit({*piTAFence, psCommand->i3DCheckFence}, std::move(render), pi3DFence)) {
                CloseFence(*piTAFence);
                return eError;
            }
            psOpenFrame.reset();
        }
        return ZOLSRV_OK;
    });
}
