/*
 * Takes contexts, drawables and sync objects through creation, use, failure and destruction, and
 * checks that nothing is left over. Some tests go through EGL as a client would, and others call
 * the interface table directly to reach results that EGL hides. Failures are injected into
 * platform calls or host allocations, and live object counts taken before and after show a leak.
 * The fence tests hold work back with a software timeline, which must be advanced before the held
 * work can finish.
 */
#include "gles1/context/context.h"
#include "platform/services/sync.h"
#include "tests/gles1/context/queries.h"
#include "tests/support/host_failure.h"

#include <chrono>
#include <future>
#include <thread>

namespace {

using testing::ElementsAre;

class Lifecycle : public GLTest {
protected:
    const GLESInterfaceTable& Table() const { return *sim::GLESInterface(); }

    // Creates a context and destroys it again; either way nothing may be left.
    bool CreateAndDestroy(GLES1Context* psShare, const auto& stopFailing)
    {
        // Taken before creation, so that objects of the fixture's own context are not mistaken for
        // leaks.
        const sim::LiveCounts before = sim::GetLiveCounts();
        const int32_t iEntries = Screen().iFBCEntryCount;
        const GLESContextAttributes sAttributes{.uClientId = 99};
        GLES1Context* psContext = nullptr;
        const bool bCreated = Table().pfnCreateGC(&Screen(), &psContext, &sAttributes, psShare);
        // Failing is switched off before the context is destroyed, so the teardown runs
        // undisturbed. The result says whether the chosen failure was ever reached.
        const bool bFailed = stopFailing();

        EXPECT_EQ(bCreated, psContext != nullptr);
        // A context that was created must also be destroyed without error, even if a failure was
        // met and survived on the way. One that was not created must have an injected failure to
        // blame.
        EXPECT_TRUE(bCreated ? Table().pfnDestroyGC(psContext) : bFailed);
        EXPECT_TRUE(NothingLeaked(before));
        EXPECT_EQ(Screen().iFBCEntryCount, iEntries);
        EXPECT_EQ(Screen().psRMContext->uQueueCount, 4u);
        m_uFailedCreations += !bCreated;
        return bFailed;
    }

    // Counts the rounds in which creation gave up, so that a test can tell a thorough run from one
    // that ended early.
    uint32_t m_uFailedCreations = 0;
};

TEST_F(Lifecycle, ClientDrawsSwapsAndLeavesNothing)
{
    Start({.uBufferCount = 2});
    // Three frames with two buffers make the swap chain return to a buffer it has used, so the
    // clear to black must remove the older colour. The rectangle covers the lower left quarter:
    // (5, 5) has the frame's colour and (5, 60) stays black.
    for (const Rgba colour : {kRed, kGreen, kBlue}) {
        ClearTo(kBlack);
        glColor4ub(colour.r, colour.g, colour.b, colour.a);
        DrawRect(-1, -1, 0, 0);
        Swap();
        EXPECT_EQ(PresentedPixel(5, 5), colour);
        EXPECT_EQ(PresentedPixel(5, 60), kBlack);
    }
    EXPECT_EQ(Context().uFrameNum, 3u);

    // Destroyed with a frame open, whose pool buffers are not the context's to free.
    DrawRect();
}

TEST_F(Lifecycle, FailingEachPlatformCallOfCreationLeaksNothing)
{
    sim::CaptureMessages();
    // Sharing takes a different path through creation, so all the failures are tried without a
    // partner and then with one.
    for (GLES1Context* psShare : {static_cast<GLES1Context*>(nullptr), &Context()}) {
        // Fails the first call, then the second, and so on. The loop ends when uNth is past the
        // last call that creation makes, as nothing fails then. HasFailure ends it after a broken
        // expectation, which could otherwise repeat for every round.
        for (uint32_t uNth = 1; !HasFailure(); uNth++) {
            SCOPED_TRACE(uNth);
            // An error that the allocation wrappers do not wait out.
            sim::FailCall("*", uNth, 1, ZOLSRV_ERROR_INVALID_PARAMS);
            if (!CreateAndDestroy(psShare, [] { return !sim::StopFailing().empty(); }))
                break;
        }
    }
    // Guards against a loop that stopped after a few rounds and so tested very little.
    EXPECT_GT(m_uFailedCreations, 50u);
    EXPECT_TRUE(WasLogged("GLESCreateGC: Failed to init the gc"));
    // Each failed creation that shared with this context must have given its reference back, which
    // leaves the context's own.
    EXPECT_EQ(Context().psSharedState->uRefCount, 1u);
}

TEST_F(Lifecycle, FailingEachHostAllocationOfCreationLeaksNothing)
{
    sim::CaptureMessages();
    for (uint32_t uNth = 1; !HasFailure(); uNth++) {
        SCOPED_TRACE(uNth);
        // Lives for one round, so the allocation that fails is counted afresh each time.
        HostAllocationFailure failure(uNth);
        if (!CreateAndDestroy(nullptr, [&] { return failure.Happened(); }))
            break;
    }
    EXPECT_GT(m_uFailedCreations, 30u);
    EXPECT_TRUE(WasLogged("InitContext: Failed to create the hardware queues"));
}

TEST_F(Lifecycle, CompressionWithoutTransferQueueUploadIsRefused)
{
    sim::CaptureMessages();
    // With this hint TQ upload is off while compression is still on, and context creation refuses
    // that pair.
    sim::SetHint("TQEnables", 222u);
    EXPECT_EQ(eglCreateContext(m_hDisplay, m_hConfig, nullptr, nullptr), EGL_NO_CONTEXT);
    EXPECT_TRUE(WasLogged("FBCDC requires TQ upload to be enabled"));

    // The upload hint stays as it was. Turning compression off is enough for creation to succeed.
    sim::SetHint("DisableFBCDC", 1u);
    CreateContext();
}

TEST_F(Lifecycle, FailedTeardownStepIsReportedAndTheRestGoesOn)
{
    sim::CaptureMessages();
    const sim::LiveCounts before = sim::GetLiveCounts();
    const GLESContextAttributes sAttributes{.uClientId = 99};
    GLES1Context* psContext = nullptr;
    ASSERT_TRUE(Table().pfnCreateGC(&Screen(), &psContext, &sAttributes, nullptr));
    sim::FailCall("TYXDestroyRenderContext");
    // The result reports the failed step, but the counts below must still match, so the remaining
    // steps cannot be skipped.
    EXPECT_FALSE(Table().pfnDestroyGC(psContext));
    EXPECT_TRUE(WasLogged("DeInitContext: TYXDestroyRenderContext failed"));
    EXPECT_TRUE(NothingLeaked(before));
}

TEST_F(Lifecycle, MakeCurrentErrorsLeaveNoContext)
{
    sim::CaptureMessages();
    // Starts with no context current, so that the null string in expectError comes from the failed
    // call leaving none.
    eglReleaseThread();
    EGLDrawable* psGood = &Drawable();
    EGLDrawable* psEmpty = &sim::DrawableOf(CreateWindow({.uWidth = 0, .uHeight = 4}));
    const auto expectError = [&](EGLDrawable* psDraw, EGLDrawable* psRead, FramebufferConfig sConfig, const char* psz) {
        EXPECT_EQ(Table().pfnMakeCurrentGC(psDraw, psRead, &Context(), &sConfig), MakeCurrentResult::Error) << psz;
        EXPECT_TRUE(WasLogged(psz));
        EXPECT_EQ(glGetString(GL_VENDOR), nullptr);
    };

    expectError(psGood, nullptr, {}, "GLES1MakeCurrentGC: Missing drawable(s)");
    expectError(psGood, psEmpty, {}, "GLES1MakeCurrentGC: Invalid drawable size");
    expectError(psGood, psGood, {.uIsYUV = 1}, "GLESMakeCurrentGC: GLES1 cannot use a YUV context");
    // The number picks which call fails. The write drawable is queried first and the read drawable
    // second, even when both are the same object, so 1 and 2 give different messages.
    sim::FailCall("KEGLGetDrawableParameters", 1);
    expectError(psGood, psGood, {}, "GLES1MakeCurrentGC: Invalid write drawable");
    sim::FailCall("KEGLGetDrawableParameters", 2);
    expectError(psGood, psGood, {}, "GLES1MakeCurrentGC: Invalid read drawable");
}

TEST_F(Lifecycle, ContextRecoversFromAnUnusableDrawable)
{
    sim::CaptureMessages();
    Start({.uFlags = DrawableFlag::Unusable});
    // Changing depth state has to work while there is no usable depth buffer behind it.
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_DEPTH_TEST);
    EXPECT_EQ(GetInteger(GL_DEPTH_BITS), 0);
    EXPECT_EQ(GetInteger(GL_SAMPLES), 0);
    EXPECT_GL_ERROR(DrawRect(), GL_INVALID_FRAMEBUFFER_OPERATION_OES);

    // This is the first usable drawable that the context sees, so its 20 x 10 size becomes the
    // viewport. Pixel (19, 9) is the far corner of that area.
    MakeCurrent(m_hContext, CreateWindow({.uWidth = 20, .uHeight = 10}));
    EXPECT_THAT(GetFloats<4>(GL_VIEWPORT), ElementsAre(0, 0, 20, 10));
    DrawRect();
    EXPECT_EQ(ReadPixel(19, 9), kWhite);

    // Only the first usable drawable sets the viewport and the scissor box.
    MakeCurrent(m_hContext, CreateWindow());
    EXPECT_THAT(GetFloats<4>(GL_VIEWPORT), ElementsAre(0, 0, 20, 10));
    EXPECT_THAT(GetFloats<4>(GL_SCISSOR_BOX), ElementsAre(0, 0, 20, 10));
}

TEST_F(Lifecycle, FramebufferObjectStaysCurrentAcrossMakeCurrent)
{
    glBindRenderbufferOES(GL_RENDERBUFFER_OES, 1);
    glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, 8, 8);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, 1);
    glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, 1);
    ClearTo(kRed);

    MakeCurrent(m_hContext, CreateWindow({.uWidth = 100, .uHeight = 100}));
    // The old window can go because the context has moved to the new one. The red read next comes
    // from the renderbuffer, whose binding outlived the change.
    eglDestroySurface(m_hDisplay, m_hSurface);
    EXPECT_EQ(ReadPixel(1, 1), kRed);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
    ClearTo(kBlue);
    // This pixel exists in the 100 x 100 window but not in an 8 x 8 renderbuffer, so framebuffer 0
    // must now mean the new window.
    EXPECT_EQ(ReadPixel(99, 99), kBlue);
}

TEST_F(Lifecycle, ReleasingASurfaceDiscardsItsOpenFrame)
{
    ClearTo(kRed);
    Swap();
    DrawRect();
    // The white rectangle has not been submitted yet. Releasing drops it, so the window keeps the
    // red of the last swap and neither job list holds anything.
    Table().pfnReleaseSurfaceGC(&Context());
    EXPECT_EQ(PresentedPixel(1, 1), kRed);
    EXPECT_TRUE(Context().ps3DQueue->builtJobs.IsEmpty());
    EXPECT_TRUE(Context().ps3DQueue->kickedJobs.IsEmpty());
}

TEST_F(Lifecycle, SyncObjectSignalsAfterTheWorkBeforeIt)
{
    EGLSyncKHR hSync;
    {
        // Keeps the device from finishing the clear within this block, so the poll with a timeout
        // of 0 must expire.
        const DeviceHold hold;
        ClearTo(kGreen);
        hSync = eglCreateSyncKHR(m_hDisplay, EGL_SYNC_FENCE_KHR, nullptr);
        EXPECT_EQ(eglClientWaitSyncKHR(m_hDisplay, hSync, 0, 0), EGL_TIMEOUT_EXPIRED_KHR);
    }
    EXPECT_EQ(eglClientWaitSyncKHR(m_hDisplay, hSync, 0, EGL_FOREVER_KHR), EGL_CONDITION_SATISFIED_KHR);
    EXPECT_EQ(PresentedPixel(1, 1), kGreen);
}

TEST_F(Lifecycle, WorkWaitsForANativeFenceAndForAnotherContextsSyncObject)
{
    const ZOLSRV_CONNECTION hConnection = Screen().hConnection;
    ZOLSRV_TIMELINE hTimeline;
    ZOLSRV_FENCE hFence;
    ASSERT_EQ(ZOLSRVSWTimelineCreateI(hConnection, "test", &hTimeline), ZOLSRV_OK);
    ASSERT_EQ(ZOLSRVSWFenceCreateI(hConnection, hTimeline, "test", &hFence, nullptr), ZOLSRV_OK);
    EXPECT_FALSE(Table().pfnWaitFenceGC(&Context(), nullptr, kNoFence));
    // Later work of this context now waits for hFence. That builds a chain: the fence holds the
    // first draw, the draw holds hFirst, and hFirst holds the second context's draw and hSecond.
    EXPECT_TRUE(Table().pfnWaitFenceGC(&Context(), nullptr, hFence));
    DrawRect();
    const EGLSyncKHR hFirst = eglCreateSyncKHR(m_hDisplay, EGL_SYNC_FENCE_KHR, nullptr);

    MakeCurrent(CreateContext(), CreateWindow());
    EXPECT_TRUE(eglWaitSyncKHR(m_hDisplay, hFirst, 0));

    // Without memory for the task, the call fails and the earlier wait still holds.
    {
        HostAllocationFailure failure(1);
        EXPECT_FALSE(eglWaitSyncKHR(m_hDisplay, hFirst, 0));
    }
    {
        HostAllocationFailure failure(1);
        EXPECT_EQ(eglCreateSyncKHR(m_hDisplay, EGL_SYNC_FENCE_KHR, nullptr), EGL_NO_SYNC_KHR);
    }
    DrawRect();
    const EGLSyncKHR hSecond = eglCreateSyncKHR(m_hDisplay, EGL_SYNC_FENCE_KHR, nullptr);

    // Lets everything that can run finish first. If hSecond is still unsignalled after that, it is
    // held by the fence and not merely slow.
    sim::WaitDeviceIdle();
    EXPECT_EQ(eglClientWaitSyncKHR(m_hDisplay, hSecond, 0, 0), EGL_TIMEOUT_EXPIRED_KHR);
    // Signals hFence, which releases the whole chain across both contexts.
    ZOLSRVSWTimelineAdvanceI(hConnection, hTimeline, nullptr);
    EXPECT_EQ(eglClientWaitSyncKHR(m_hDisplay, hSecond, 0, EGL_FOREVER_KHR), EGL_CONDITION_SATISFIED_KHR);
    ZOLSRVTimelineDestroyI(hConnection, hTimeline);
}

// The wait runs on a thread of its own while another destroys what it waits on, with no context current on either.
TEST_F(Lifecycle, DestroyingASyncObjectOrTerminatingTheDisplayEndsAWaitOnIt)
{
    // Must be shorter than the 30 seconds of the wait itself. A waiter that is ready within 10
    // seconds was ended by the other thread and did not just time out.
    constexpr auto kLongerThanAnyReturn = std::chrono::seconds(10);
    constexpr EGLTimeKHR kWaitNanoseconds = EGLTimeKHR{30'000'000'000};
    // Terminating comes last because it ends the display that the fixture's context belongs to.
    // The first round makes that context current again for the second.
    for (const bool bTerminate : {false, true}) {
        SCOPED_TRACE(bTerminate ? "eglTerminate" : "eglDestroySyncKHR");
        const ZOLSRV_CONNECTION hConnection = Screen().hConnection;
        ZOLSRV_TIMELINE hTimeline;
        ZOLSRV_FENCE hFence;
        ASSERT_EQ(ZOLSRVSWTimelineCreateI(hConnection, "test", &hTimeline), ZOLSRV_OK);
        ASSERT_EQ(ZOLSRVSWFenceCreateI(hConnection, hTimeline, "test", &hFence, nullptr), ZOLSRV_OK);
        ASSERT_TRUE(Table().pfnWaitFenceGC(&Context(), nullptr, hFence));
        DrawRect();
        const EGLSyncKHR hSync = eglCreateSyncKHR(m_hDisplay, EGL_SYNC_FENCE_KHR, nullptr);
        ASSERT_NE(hSync, EGL_NO_SYNC_KHR);
        ASSERT_TRUE(eglMakeCurrent(m_hDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));

        // The count is read before the waiter starts, and the loop below spins until it changes.
        // Otherwise the sync object could be destroyed before anyone waits on it.
        const uint64_t uWaitsBefore = sim::CallCount("ZOLSRVFenceWaitI");
        std::future<EGLint> waiter = std::async(
            std::launch::async, [&] { return eglClientWaitSyncKHR(m_hDisplay, hSync, 0, kWaitNanoseconds); });
        while (sim::CallCount("ZOLSRVFenceWaitI") == uWaitsBefore)
            std::this_thread::yield();

        // Terminating waits for the held work, so it runs on a thread of its own too.
        std::future<EGLBoolean> destroyer = std::async(std::launch::async, [&] {
            return bTerminate ? eglTerminate(m_hDisplay) : eglDestroySyncKHR(m_hDisplay, hSync);
        });
        EXPECT_EQ(waiter.wait_for(kLongerThanAnyReturn), std::future_status::ready);
        // Comes after the check that the waiter has returned, because signalling the fence would
        // end the wait by itself. It is still needed for the held work to finish, which
        // eglTerminate waits for.
        ZOLSRVSWTimelineAdvanceI(hConnection, hTimeline, nullptr);
        // A wait that was cut short reports the condition as satisfied, not a timeout or an error.
        EXPECT_EQ(waiter.get(), EGL_CONDITION_SATISFIED_KHR);
        EXPECT_TRUE(destroyer.get());
        ZOLSRVTimelineDestroyI(hConnection, hTimeline);
        if (bTerminate)
            EXPECT_EQ(eglGetSyncAttribKHR(m_hDisplay, hSync, EGL_SYNC_STATUS_KHR, nullptr), EGL_FALSE);
        else
            MakeCurrent(m_hContext, m_hSurface);
    }
}

TEST_F(Lifecycle, EGLRefusesBadArguments)
{
    // The call under test is evaluated as an argument, so its error is still the latest when
    // eglGetError reads it.
    const auto expectError = [](bool bSucceeded, EGLint eError) {
        EXPECT_FALSE(bSucceeded);
        EXPECT_EQ(eglGetError(), eError);
    };
    expectError(eglSwapBuffers(nullptr, m_hSurface), EGL_BAD_DISPLAY);
    expectError(eglSwapBuffers(m_hDisplay, m_hContext), EGL_BAD_SURFACE);
    expectError(eglCreateContext(m_hDisplay, nullptr, nullptr, nullptr), EGL_BAD_CONFIG);
    expectError(eglBindTexImage(m_hDisplay, m_hSurface, EGL_BACK_BUFFER), EGL_BAD_MATCH);
    expectError(eglBindAPI(EGL_OPENVG_API), EGL_BAD_PARAMETER);
    // The context is current on the main thread, which waits in join, so a second thread cannot
    // take it.
    std::thread([&] {
        expectError(eglMakeCurrent(m_hDisplay, m_hSurface, m_hSurface, m_hContext), EGL_BAD_ACCESS);
    }).join();
}

} // namespace
