// A screen record with a resource manager and one client, whose jobs complete when the test says so.
#pragma once

#include "common/services/resource_manager.h"
#include "platform/services/memory.h"
#include "tests/support/platform_fixture.h"

#include <map>
#include <optional>

// The screen and the client hold pointers to config, rm and each other, so these members must stay
// in place for the whole test. rm is optional so that the destructor can end it before it looks
// for leaks.
class ServicesTest : public PlatformTest {
protected:
    ServicesTest()
    {
        sim::CaptureMessages();
        ZOLSRVFindHeapByName(nullptr, HeapName::General, &screen.hGeneralHeap);
        screen.psConfig = &config;
        client.psRMContext = screen.psRMContext = &rm.emplace();
        client.psScreen = &screen;
        EXPECT_EQ(rm->hMutex.Create(), ZOLSRV_OK);
        client.psTAQueue = AddQueue(JobKind::TA, &client);
        client.ps3DQueue = AddQueue(JobKind::Render3D, &client);
    }

    ~ServicesTest() override
    {
        // Each timeline goes before its queue, and all queues go before the client's context. rm
        // is reset after them because these calls still work through the client that points to it.
        for (const auto& [psQueue, hTimeline] : timelines) {
            RM_TimelineDestroy(nullptr, hTimeline);
            RM_DestroyQueue(client, psQueue);
        }
        RM_ReleaseContext(client);
        rm.reset();
        EXPECT_TRUE(NothingLeaked());
    }

    RMQueue* AddQueue(JobKind eKind, RMClientState* psOwner)
    {
        RMQueue* psQueue = RM_CreateQueue(client, eKind, 0, psOwner);
        RM_TimelineCreate(nullptr, "", timelines[psQueue]);
        return psQueue;
    }

    RMJob* NewJob(RMQueue* psQueue)
    {
        // The mutex is let go on return, so a test can pass the job straight to Kick, which takes
        // it again.
        const ScopedLock lock(rm->hMutex);
        return RM_InsertJob_NoLock(client, *psQueue, nullptr);
    }

    // With a place for it, hands out the fence that the job waits for.
    void Kick(RMJob& job, ZOLSRV_FENCE* phCheckFence = nullptr)
    {
        const ScopedLock lock(rm->hMutex);
        RMKickSync sync;
        ASSERT_TRUE(RM_PrepareKickSync(client, job, sync));
        if (phCheckFence)
            *phCheckFence = RM_ANF_Dup(screen, sync.hCheckFence);
        // Puts the update fence on the timeline of the job's queue, so advancing that timeline in
        // FinishOldest is what completes the work. at() throws for a queue that AddQueue did not
        // make.
        RM_SignalledFence(nullptr, timelines.at(job.psQueue), sync.hUpdateFence);
        RM_SubmitJob(client, job, sync, KickOutcome::Submitted);
    }

    void FinishOldest(RMQueue* psQueue) { RM_TimelineAdvance(nullptr, timelines.at(psQueue)); }

    DeviceConfig config{};
    EGLScreenRecord screen{};
    std::optional<RMContext> rm;
    RMClientState client;
    std::map<RMQueue*, ZOLSRV_TIMELINE> timelines;
};
