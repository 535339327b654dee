/*
 * Checks the parts of a context that GL calls cannot observe directly: name generation, the table
 * of FBC entries, the descriptors cached per clear value, and allocation events. The fixture opens
 * a simulated screen and creates one context on it. Tests then call the internal functions and
 * compare the screen's counters, device memory and call counts with what they expect.
 */
#include "gles1/context/context.h"
#include "gles1/context/device_memory.h"
#include "gles1/context/interface.h"
#include "sim/dri_support/window_system.h"
#include "sim/services/address_space.h"
#include "tests/support/platform_fixture.h"

#include <gmock/gmock.h>

namespace {

class ContextInternals : public PlatformTest {
protected:
    ContextInternals()
    {
        // The screen already exists here, because default member initialisers run before the
        // constructor body. A failed creation is reported but does not stop the test body from
        // running.
        const GLESContextAttributes sAttributes{.uClientId = 7};
        EXPECT_TRUE(GLESCreateGC(m_psScreen, &m_psContext, &sAttributes, nullptr));
    }

    ~ContextInternals() override
    {
        // The order matters: the context goes first, the entry count is read while the screen
        // still exists, and leaks are looked for once both are gone.
        EXPECT_TRUE(GLESDestroyGC(m_psContext));
        EXPECT_EQ(m_psScreen->iFBCEntryCount, 0);
        sim::CloseScreen(m_psScreen);
        EXPECT_TRUE(NothingLeaked());
    }

    EGLScreenRecord* m_psScreen = sim::OpenScreen();
    GLES1Context* m_psContext = nullptr;
};

TEST_F(ContextInternals, GeneratedNamesMoveForwardSkipUsedOnesAndWrapPastZero)
{
    NamesArray& sNames = *m_psContext->sArrays.psNames;
    std::array<GLuint, 3> auNames;
    ASSERT_TRUE(GenerateNames(sNames, auNames));
    DeleteNamedItems(*m_psContext, sNames, std::array{2u});

    // Names 1 and 3 are still in use and 2 is free. Counting on from here gives UINT32_MAX, wraps
    // past the reserved 0, skips 1, takes 2, skips 3 and takes 4.
    sNames.uLastName = UINT32_MAX - 1;
    ASSERT_TRUE(GenerateNames(sNames, auNames));
    EXPECT_THAT(auNames, testing::ElementsAre(UINT32_MAX, 2, 4));
}

TEST_F(ContextInternals, TableKeepsItsTopForForcedEntries)
{
    std::vector<FBCTableEntry> entries(2048);
    // Entries that are already held are passed over, so a second fill carries on after the first,
    // and the result is the screen's total rather than the number just added.
    const auto fill = [&](FBCEntryUse eUse) {
        for (FBCTableEntry& sEntry : entries) {
            if (!sEntry.IsHeld() && !AllocFBCTableEntry(*m_psContext, sEntry, eUse))
                break;
        }
        return m_psScreen->iFBCEntryCount;
    };
    // Ordinary requests stop at 1792 of the 2048 entries asked for, and forced ones can still go
    // beyond that.
    EXPECT_EQ(fill(FBCEntryUse::Ordinary), 1792);
    EXPECT_GT(fill(FBCEntryUse::Forced), 1792);
    for (FBCTableEntry& sEntry : entries) {
        EXPECT_LE(sEntry.uIndex, 2046u);
        FreeFBCTableEntry(*m_psContext, sEntry);
    }
}

TEST_F(ContextInternals, SeventeenthClearValueEvictsTheLeastRecentlyUsed)
{
    const auto get = [&](uint32_t uValue) -> FBCDescriptor* { return &GetFBCDescriptor(*m_psContext, {uValue}); };
    std::vector<FBCDescriptor*> descriptors;
    for (uint32_t uValue = 0; uValue < 16; uValue++)
        descriptors.push_back(get(uValue));

    const uint64_t uInvalidations = sim::CallCount("TYXInvalidateFBSCTable");
    // Asking for value 0 again is a hit that makes it the most recently used, so value 1 is now
    // the oldest and its descriptor is the one handed out for value 16.
    EXPECT_EQ(get(0), descriptors[0]);
    EXPECT_EQ(get(16), descriptors[1]);
    // One more invalidation covers both requests, so the hit caused none, and reuse keeps the
    // count at 16.
    EXPECT_EQ(sim::CallCount("TYXInvalidateFBSCTable"), uInvalidations + 1);
    EXPECT_EQ(m_psScreen->iFBCEntryCount, 16);

    const FBCDescriptor& sEvicted = *descriptors[1];
    // The entry index sits from bit 28 upwards with bit 47 set beside it. The table in device
    // memory has 16 bytes per entry, the first word being the new clear value.
    EXPECT_EQ(sEvicted.uStateWord, uint64_t{sEvicted.sEntry.uIndex} << 28 | uint64_t{1} << 47);
    EXPECT_EQ(sim::ReadDevice<uint32_t>(m_psScreen->sFBCHeap.uBase + 16 * sEvicted.sEntry.uIndex), 16u);
}

TEST_F(ContextInternals, CompressionModeFollowsFormatAndSize)
{
    // Each later case departs from this one in a single respect, the flag, the size or the format,
    // so a failure points at the input responsible.
    EXPECT_EQ(GetFBCCompressionMode(false, 256, 256, PixelFormat::RGBA8), 11u);
    EXPECT_EQ(GetFBCCompressionMode(true, 256, 256, PixelFormat::RGBA8), 1u);
    EXPECT_EQ(GetFBCCompressionMode(false, 8, 8, PixelFormat::RGBA8), 1u);
    EXPECT_EQ(GetFBCCompressionMode(false, 2, 2, PixelFormat::RGBA8), 0u);
    EXPECT_EQ(GetFBCCompressionMode(false, 256, 256, PixelFormat::ETCRGB), 0u);
    EXPECT_EQ(GetFBCCompressionMode(false, 256, 256, PixelFormat::D16), 0u);
    EXPECT_EQ(GetFBCCompressionMode(false, 256, 256, PixelFormat::D24S8), 11u);
}

TEST_F(ContextInternals, AllocationsAreTrackedOnlyWhenTheFilterAsks)
{
    const auto allocateAndFree = [&] {
        ZOLSRVMemInfo* psMemInfo = nullptr;
        EXPECT_EQ(GLES1AllocDeviceMemExportable(*m_psContext, m_psScreen->hGeneralHeap, 4096, 128, "Tracked", psMemInfo,
                                                MemoryKind::Renderbuffer),
                  ZOLSRV_OK);
        GLES1FreeDeviceMem(*m_psContext, psMemInfo, MemoryKind::Renderbuffer);
        return sim::TakeClientEvents();
    };
    // The service accepts all GLES events from here on, so the empty result must come from the
    // context's own filter.
    sim::SetClientEventFilter(EventClass::GLES, ~0u);
    EXPECT_TRUE(allocateAndFree().empty());

    m_psContext->uEventFilter = EventFilter::TrackBegin | EventFilter::TrackEnd;
    std::vector<bool> named;
    // The payload is searched as raw bytes. Of the four events for one allocation and one free,
    // the second alone carries the name.
    for (const sim::ClientEvent& event : allocateAndFree())
        named.push_back(std::string(event.data.begin(), event.data.end()).find("Tracked") != std::string::npos);
    EXPECT_THAT(named, testing::ElementsAre(false, true, false, false));
}

} // namespace
