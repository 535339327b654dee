/*
 * Holds the OpenCL command stream encoders to exact words. An encoder writes through a pointer and
 * returns the end of what it wrote, and the helpers turn that into a vector, so the length of an
 * entry is compared along with its contents. The dispatch tests go from kick parameters to one
 * entry, while the others cover the driver's own entries, links and stream ends.
 */
#include "opencl/commands/cdm_words.h"

#include <gtest/gtest.h>

namespace {

using Words = std::vector<uint32_t>;

constexpr CDMProgram kProgram{.uCodeAddress = 0x2000, .uDataAddress = 0x1000, .uDataDwords = 12};

template <typename Encode>
Words Encoded(Encode encode)
{
    // An encoder may write at most 32 words here. The returned end trims the rest, so an entry
    // that is one word too long or too short fails the comparison.
    Words words(32);
    words.resize(encode(words.data()) - words.data());
    return words;
}

Words Dispatch(const OCL_KickParameters& sParameters)
{
    return Encoded([&](uint32_t* pu) { return OCL_WriteCDMKernelDispatch(sParameters, pu); });
}

template <size_t N>
Words Of(const std::array<uint32_t, N>& words)
{
    return {words.begin(), words.end()};
}

TEST(StreamWords, DispatchEntry)
{
    OCL_KickParameters sParameters;
    sParameters.sProgram = kProgram;
    sParameters.uSharedRegisters = 10;
    sParameters.auGroupSize = {64, 1, 1};
    sParameters.auGroupCount = {1000, 1, 1};
    // Counts and sizes are stored less one: 1000 groups give 999, and 64 items give 63 << 20,
    // which is 0x03F00000.
    EXPECT_EQ(Dispatch(sParameters), (Words{0x00005087, 0x1000, 0x2000, 999, 0, 0, 0x00001000, 0x03F00000}));

    sParameters.uOrdering = 3;
    sParameters.uLocalMemoryDwords = 17;
    sParameters.auGroupSize = {16, 4, 1};
    sParameters.auGroupCount = {1, 2, 3};
    sParameters.auLastGroupSize = {3, 4, 1};
    // The last group of 3 x 4 x 1 items adds a ninth word, again less one on each axis.
    EXPECT_EQ(Dispatch(sParameters),
              (Words{0x06205087, 0x1000, 0x2000, 0, 1, 2, 0x00001002, 15 << 20 | 3 << 10, 2 << 20 | 3 << 10}));
}

TEST(StreamWords, WorkGroupsShareASlotOnlyWhenSeveralFit)
{
    const struct {
        uint32_t uItems, uLocalDwords;
        bool bRequest, bSingle;
        uint32_t uResident;
    } cases[] = {{1024, 0, false, true, 0},    {128, 0, false, true, 0},     {200, 0, false, false, 0},
                 {200, 7000, false, false, 0}, {200, 0, true, true, 0},      {32, 1024, false, false, 0},
                 {16, 7000, false, true, 16},  {10, 3000, false, false, 20}, {10, 0, true, true, 80}};
    for (const auto& c : cases) {
        OCL_KickParameters sParameters;
        sParameters.auGroupSize = {c.uItems, 1, 1};
        sParameters.uLocalMemoryDwords = c.uLocalDwords;
        sParameters.bSingleWorkGroup = c.bRequest;
        const Words words = Dispatch(sParameters);
        EXPECT_EQ(words[0] >> 20 & 1, c.bSingle) << &c - cases;
        // The limits that are not zero are whole multiples of the group's items: 16 is 1 x 16, 20
        // is 2 x 10 and 80 is 8 x 10.
        EXPECT_EQ(words[6] >> 25, c.uResident) << &c - cases;
    }
}

TEST(StreamWords, DriverEntries)
{
    const OCL_CDMEntries sEntries = OCL_EncodeDeviceCDMEntries(kProgram, kProgram, kProgram, false);
    EXPECT_EQ(Of(sEntries.auIntermediateFence), (Words{0xC0000006, 0x1004, 0x2000, 0, 0, 0, 8 << 25, 0}));
    EXPECT_EQ(Of(sEntries.auFinalFence), (Words{0xC0000006, 0x1006, 0x2000, 0, 0, 0, 8 << 25, 0}));
    EXPECT_EQ(Of(sEntries.auSharedFree), (Words{0x00000006, 0x1002, 0x2000, 0, 0, 0, 8 << 25, 0}));
    EXPECT_EQ(Of(sEntries.auMCUFlush), (Words{0x01C00006, 0x100A, 0x2001, 0, 0, 0, 8 << 25 | 1, 0}));
    // The event's address follows the eight prepared words in two parts: 0xAB in the low bits of
    // one word, then 0x12345670.
    EXPECT_EQ(Encoded([&](uint32_t* pu) { return OCL_EncodeCDMEventUpdate(sEntries.auEventUpdate, 0xAB12345670, pu); }),
              (Words{0x09C00007, 0x1000, 0x2001, 0, 0, 0, 1 << 25, 0, 0xF00AB, 0x12345670, 0}));

    const OCL_CDMEntries sFlushing = OCL_EncodeDeviceCDMEntries(kProgram, kProgram, kProgram, true);
    // With the flag set, the first word loses 0x01C00000, the bits that the MCU flush entry above
    // carries, and the code address loses its low bit.
    EXPECT_EQ(sFlushing.auEventUpdate[0], 0x08000007u);
    EXPECT_EQ(sFlushing.auEventUpdate[2], 0x2000u);
}

TEST(StreamWords, LinksAndEnds)
{
    using hw::CDM::LinkKind;
    const auto link = [](LinkKind eKind, DeviceAddress uTarget) {
        return Encoded([&](uint32_t* pu) { return OCL_EncodeCDMStreamWords(eKind, uTarget, pu); });
    };
    // The target's upper part, 0x12, shares the first word with the link kind, and its lower part
    // drops from 0x43 to 0x40.
    EXPECT_EQ(link(LinkKind::Jump, 0x1200000043), (Words{0x40000012, 0x40}));
    EXPECT_EQ(link(LinkKind::Patchable, 0), (Words{0x40030000, 0, 0, 0}));
    EXPECT_EQ(Encoded([](uint32_t* pu) { return OCL_EncodeCDMStreamEnd(true, pu); }),
              (Words{0x40010080, 0x880, 0x80000000}));
    EXPECT_EQ(hw::CDM::kBarrierWord, 0xA0000000);
}

} // namespace
