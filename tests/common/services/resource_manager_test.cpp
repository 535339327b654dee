#include "common/services/client_events.h"
#include "tests/common/services/services_fixture.h"
#include "tests/support/host_failure.h"

#include <algorithm>
#include <deque>
#include <random>
#include <thread>

namespace {

using ResourceManager = ServicesTest;

// A GPU that runs any job whose check fence has signalled, and knows by itself which jobs conflict.
class RandomWork : public ServicesTest {
protected:
    struct Resource : RMResource {
        int iUnfinishedJobs = 0;
        int iDestroyed = 0;
    };

    struct Job {
        int iNumber;
        Resource* psResource;
        ResourceAccess eAccess;
        ZOLSRV_FENCE hCheckFence = kNoFence;
    };

    void Submit(RMQueue* psQueue, Resource& resource, ResourceAccess eAccess)
    {
        RMJob& job = *NewJob(psQueue);
        ASSERT_TRUE(RM_AddResourceUse(client, job, resource, eAccess));
        ++resource.iUnfinishedJobs;
        Kick(job, &pending[psQueue].emplace_back(Job{iNextNumber++, &resource, eAccess}).hCheckFence);
    }

    bool TryRun(RMQueue* psQueue)
    {
        std::deque<Job>& jobs = pending[psQueue];
        if (jobs.empty() || !RM_ANF_IsSignalled(screen, jobs.front().hCheckFence))
            return false;
        Job& job = jobs.front();
        for (const auto& [psOtherQueue, others] : pending) {
            for (const Job& other : others) {
                const bool bBothRead = job.eAccess == ResourceAccess::Read && other.eAccess == ResourceAccess::Read;
                EXPECT_FALSE(other.iNumber < job.iNumber && other.psResource == job.psResource && !bBothRead);
            }
        }
        --job.psResource->iUnfinishedJobs;
        RM_ANF_Close(screen, job.hCheckFence);
        jobs.pop_front();
        FinishOldest(psQueue);
        return true;
    }

    void Drain()
    {
        while (std::ranges::any_of(timelines, [&](const auto& entry) { return TryRun(entry.first); })) {
        }
    }

    void FailAKick(RMQueue* psQueue, Resource& resource)
    {
        // The failure waits for the work before it, and this GPU runs on the same thread.
        Drain();
        RMJob& job = *NewJob(psQueue);
        RM_AddResourceUse(client, job, resource, ResourceAccess::Write);
        const ScopedLock lock(rm->hMutex);
        RMKickSync sync;
        RM_PrepareKickSync(client, job, sync);
        RM_SubmitJob(client, job, sync, KickOutcome::Failed);
    }

    std::map<RMQueue*, std::deque<Job>> pending;
    int iNextNumber = 0;
};

TEST_F(RandomWork, ConflictingJobsAreOrderedAndNothingIsDestroyedEarlyOrTwice)
{
    RMQueue* const apsQueues[] = {client.psTAQueue, client.ps3DQueue, AddQueue(JobKind::TQ, nullptr)};
    rm->apfnDestroyContextResource[ToUnderlying(ResourceSubKind::Texture)] = [](RMClientState&, RMResource& base) {
        EXPECT_EQ(static_cast<Resource&>(base).iUnfinishedJobs, 0);
        ++static_cast<Resource&>(base).iDestroyed;
    };

    std::deque<Resource> all;
    const auto newResource = [&] {
        return &all.emplace_back(Resource{{ResourceKind::Context, ResourceSubKind::Texture}});
    };
    std::array<Resource*, 6> live;
    std::ranges::generate(live, newResource);

    std::mt19937 random(3);
    for (int i = 0; i < 20000 && !HasFailure(); ++i) {
        RMQueue* psQueue = apsQueues[random() % 3];
        Resource*& psResource = live[random() % live.size()];
        const uint32_t uChoice = random() % 100;
        if (uChoice < 35) {
            Submit(psQueue, *psResource, random() % 3 ? ResourceAccess::Read : ResourceAccess::Write);
        } else if (uChoice < 85) {
            TryRun(psQueue);
        } else if (uChoice < 94) {
            EXPECT_EQ(RM_IsResourceBusy(client, *psResource), psResource->iUnfinishedJobs > 0);
        } else if (uChoice < 99) {
            RM_DeferDestroy(client, *std::exchange(psResource, newResource()));
            RM_ProcessDeferredDestroys(client);
        } else {
            FailAKick(psQueue, *psResource);
        }
    }

    Drain();
    for (Resource* psResource : live)
        RM_DeferDestroy(client, *psResource);
    EXPECT_TRUE(RM_ProcessDeferredDestroys(client));
    EXPECT_TRUE(std::ranges::all_of(all, [](const Resource& resource) { return resource.iDestroyed == 1; }));
}

TEST_F(ResourceManager, WaitIncludesTheNewestJobAndIsFramedByMarkers)
{
    client.uEventFilter = EventFilter::WaitMarkers;
    Kick(*NewJob(client.ps3DQueue));
    Kick(*NewJob(client.ps3DQueue));
    FinishOldest(client.ps3DQueue);

    std::vector<sim::ClientEvent> events;
    std::thread device([&] {
        while ((events = sim::TakeClientEvents()).empty())
            std::this_thread::yield();
        FinishOldest(client.ps3DQueue);
    });
    EXPECT_TRUE(WaitForSingleHWQueue(client, *client.ps3DQueue));
    device.join();
    EXPECT_TRUE(client.ps3DQueue->kickedJobs.IsEmpty());
    EXPECT_STREQ(reinterpret_cast<const NamedEventData*>(events.at(0).data.data())->szName, "WaitForHWQueue 3D1");
    EXPECT_EQ(sim::TakeClientEvents().at(0).uId, 66u);
}

TEST_F(ResourceManager, WaitGivesUpAfterItsTimeOut)
{
    Kick(*NewJob(client.psTAQueue));
    std::jthread clock([](const std::stop_token& stop) {
        while (!stop.stop_requested())
            sim::AdvanceClock(1 << 24);
    });
    EXPECT_FALSE(WaitForHWQueue(client));
}

TEST_F(ResourceManager, ExhaustedPoolWaitsForAJobWithoutHoldingTheMutex)
{
    Kick(*NewJob(client.psTAQueue));
    while (rm->jobPool.uInUse < 64 * 256)
        NewJob(client.ps3DQueue);

    std::thread device([&] {
        while (!WasLogged("too large to allow growth"))
            std::this_thread::yield();
        const ScopedLock lock(rm->hMutex);
        FinishOldest(client.psTAQueue);
    });
    EXPECT_NE(NewJob(client.ps3DQueue), nullptr);
    device.join();

    EXPECT_EQ(NewJob(client.ps3DQueue), nullptr);
    EXPECT_TRUE(WasLogged("RM_InsertJob_NoLock: Failed to allocate Job"));
}

TEST_F(ResourceManager, FailedKickLeavesAnOpenFramesRenderBuiltAndSurvivesAMissingTask)
{
    RMJob& render = *NewJob(client.ps3DQueue);
    RMJob& geometry = *NewJob(client.psTAQueue);
    const ScopedLock lock(rm->hMutex);
    RMKickSync renderSync{.bNotKicked = true}, geometrySync;
    EXPECT_TRUE(RM_PrepareKickSync(client, render, renderSync));
    {
        const HostAllocationFailure failure(1);
        EXPECT_FALSE(RM_PrepareKickSync(client, geometry, geometrySync));
    }
    RM_SubmitJob(client, geometry, geometrySync, KickOutcome::Failed);
    RM_SubmitJob(client, render, renderSync, KickOutcome::Failed);
    EXPECT_EQ(geometry.eState, JobState::Complete);
    EXPECT_EQ(render.eState, JobState::Built);
}

TEST_F(ResourceManager, FailedAllocationsAreReportedAndNotRememberedAsSuccess)
{
    RMResource resource;
    RMJob& job = *NewJob(client.ps3DQueue);
    for (const uint32_t uNth : {1, 2}) {
        const HostAllocationFailure failure(uNth);
        EXPECT_FALSE(RM_AddResourceUse(client, job, resource, ResourceAccess::Read));
    }
    EXPECT_TRUE(WasLogged("Alloc failed for History"));
    EXPECT_TRUE(RM_AddResourceUse(client, job, resource, ResourceAccess::Read));
    EXPECT_TRUE(RM_IsResourceBusy3D(client, resource));
    {
        const HostAllocationFailure failure(1);
        EXPECT_TRUE(RM_AddResourceUse(client, job, resource, ResourceAccess::Read));
        EXPECT_FALSE(RM_GetResourceUnKickedItems(client, resource, 0));
    }
    RM_RemoveResource(client, resource);
}

TEST_F(ResourceManager, QueuesFenceIsRealEvenWhenNothingIsPending)
{
    const auto queuesFence = [&] {
        const ScopedLock lock(rm->hMutex);
        return RM_GetQueuesFence(client);
    };
    ZOLSRV_FENCE hIdle = queuesFence();
    EXPECT_TRUE(hIdle != kNoFence && RM_ANF_IsSignalled(screen, hIdle));

    Kick(*NewJob(client.psTAQueue));
    Kick(*NewJob(client.ps3DQueue));
    ZOLSRV_FENCE hBusy = queuesFence();
    EXPECT_EQ(RM_ANF_Merge(screen, hIdle, hBusy, FenceInput::Close, FenceInput::Close), hBusy);
    FinishOldest(client.psTAQueue);
    EXPECT_FALSE(RM_ANF_IsSignalled(screen, hBusy));
    FinishOldest(client.ps3DQueue);

    sim::FailCall("ZOLSRVFenceDupI");
    EXPECT_EQ(RM_ANF_Dup(screen, hBusy), kNoFence);
    EXPECT_TRUE(WasLogged("Block-waiting on fence"));
    RM_ANF_Close(screen, hBusy);
}

} // namespace
