// The modules that work without a driver: hashes, cache files, printf records and the compute PDS program.
#include "opencl/programs/blob_store.h"
#include "opencl/programs/compute_pds.h"
#include "opencl/programs/printf.h"
#include "opencl/programs/printf_records.h"
#include "tests/opencl/programs/program_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <limits>

using namespace testing;
namespace fs = std::filesystem;

// The seed and the result each pack two 32-bit halves. Setting 1 in the upper and then in the
// lower half of the seed must give different hashes, so swapped halves are caught. Empty input
// still depends on the seed.
TEST(Hashes, Lookup3MatchesItsPublishedVectors)
{
    const ByteSpan text = BytesOf("Four score and seven years ago");
    EXPECT_EQ(Lookup3Hash({}, 0), 0xDEADBEEF'DEADBEEF);
    EXPECT_EQ(Lookup3Hash({}, 0xDEADBEEF'00000000), 0xDEADBEEF'BD5B7DDE);
    EXPECT_EQ(Lookup3Hash({}, 0xDEADBEEF'DEADBEEF), 0xBD5B7DDE'9C093CCD);
    EXPECT_EQ(Lookup3Hash(text, 0), 0xCE7226E6'17770551);
    EXPECT_EQ(Lookup3Hash(text, 0x00000001'00000000), 0xBD371DE4'E3607CAE);
    EXPECT_EQ(Lookup3Hash(text, 1), 0x6CBEA4B3'CD628161u);
}

class BlobStore : public Test {
    // The tests name .shaders relative to the working directory and count on starting without it.
    // GoogleTest makes a new fixture object, and with it a new directory member, for each test.
    EmptyDirectory m_directory;
};

// The file name is the key as 16 upper-case hexadecimal digits, so this constant and kKey have to
// change together.
constexpr const char* kFileOfKey = ".shaders/00000000000000AB.blob";
constexpr uint64_t kKey = 0xAB;

TEST_F(BlobStore, KeepsItsFileFormatAndMissesOnAnyDamage)
{
    BinaryCacheStore(kKey, BytesOf("data"));
    const std::string file = ReadFile(kFileOfKey);
    // Little-endian layout: eight zero bytes, the key's length (8) at offset 8, the payload's
    // length (4) at offset 12, the key at 16 and the payload at 24. The size of 28 is spelled out
    // because the literal contains zero bytes.
    EXPECT_EQ(file, std::string("\0\0\0\0\0\0\0\0\x08\0\0\0\x04\0\0\0\xAB\0\0\0\0\0\0\0data", 28));
    EXPECT_THAT(BinaryCacheLoad(kKey), ElementsAre('d', 'a', 't', 'a'));

    // The key's length, the payload's length three ways, and the key.
    for (const auto& [uOffset, cValue] : {std::pair{8, 4}, {12, 0}, {12, 5}, {15, 2}, {16, 1}}) {
        // Each round damages one byte of an intact copy, so a miss has a single cause. A 2 at
        // offset 15, for instance, is the top byte of the payload's length and claims 0x02000004
        // bytes.
        std::string damaged = file;
        damaged[uOffset] = static_cast<char>(cValue);
        // The temporary stream closes at the end of the statement, so the damaged bytes are in the
        // file before the load.
        std::ofstream(kFileOfKey) << damaged;
        EXPECT_THAT(BinaryCacheLoad(kKey), IsEmpty()) << uOffset;
    }
}

TEST_F(BlobStore, TrimsTheLeastRecentlyUsedFiles)
{
    // Three such payloads take 90% of the limit and fit, while a fourth brings them to 120%, so
    // the last store has to remove one file.
    const std::vector<uint8_t> payload(kBlobCacheLimit * 3 / 10);
    for (const uint64_t uKey : {1, 2, 3})
        BinaryCacheStore(uKey, payload);
    // As large as the whole limit: if the store counted files that are not its own, it would have
    // to remove far more than one blob.
    std::ofstream(".shaders/notes.txt") << std::string(kBlobCacheLimit, 'x');
    const timespec asLongAgo[2] = {{1, 0}, {1, 0}};
    // Key 2 is in the middle of both the key order and the store order, so only its old times can
    // single it out for removal.
    ASSERT_EQ(utimensat(AT_FDCWD, ".shaders/0000000000000002.blob", asLongAgo, 0), 0);

    BinaryCacheStore(4, payload);
    for (const uint64_t uKey : {1, 2, 3, 4})
        EXPECT_EQ(BinaryCacheLoad(uKey).empty(), uKey == 2) << uKey;
    EXPECT_TRUE(fs::exists(".shaders/notes.txt"));
}

// A writer that dies between writing and renaming leaves its temporary file; later stores remove the old ones.
TEST_F(BlobStore, RemovesTheTemporaryFilesThatDeadWritersLeft)
{
    // This store also creates .shaders, which the streams below need in order to make their files.
    BinaryCacheStore(1, BytesOf("data"));
    const timespec asLongAgo[2] = {{1, 0}, {1, 0}};
    const char* const kLeft = ".shaders/0000000000000002.4242.tmp";
    // Has the same form of name as kLeft but keeps its fresh times, as a file would that another
    // writer is still filling.
    const char* const kBeingWritten = ".shaders/0000000000000003.4243.tmp";
    // Old and ending in .tmp, but without a key in front, so it must be left alone.
    const char* const kOthers = ".shaders/notes.4244.tmp";
    for (const char* pszName : {kLeft, kBeingWritten, kOthers}) {
        std::ofstream(pszName) << "part";
        if (pszName != kBeingWritten) {
            ASSERT_EQ(utimensat(AT_FDCWD, pszName, asLongAgo, 0), 0);
        }
    }
    // The clean-up happens as part of a store, here one for an unrelated key.
    BinaryCacheStore(4, BytesOf("data"));
    EXPECT_FALSE(fs::exists(kLeft));
    EXPECT_TRUE(fs::exists(kBeingWritten));
    EXPECT_TRUE(fs::exists(kOthers));
    EXPECT_THAT(BinaryCacheLoad(1), ElementsAre('d', 'a', 't', 'a'));
}

TEST_F(BlobStore, MakesItsFilesClosedToOthersWhateverTheUmask)
{
    // A mask of 0 removes no permission bits, while 0277 would turn 0700 into 0500 and 0600 into
    // 0400. The expected modes therefore cannot come from the creation mode alone.
    for (const mode_t uUmask : {0000, 0277}) {
        // The folder has to be made anew under each mask, or the second round would only see the
        // modes of the first.
        fs::remove_all(".shaders");
        const mode_t uOld = umask(uUmask);
        BinaryCacheStore(kKey, BytesOf("data"));
        // The mask applies to the whole process, so it is put back before anything else creates
        // files.
        umask(uOld);
        EXPECT_EQ(fs::status(".shaders").permissions(), fs::perms::owner_all) << uUmask;
        EXPECT_EQ(fs::status(kFileOfKey).permissions(), fs::perms::owner_read | fs::perms::owner_write) << uUmask;
        EXPECT_THAT(BinaryCacheLoad(kKey), ElementsAre('d', 'a', 't', 'a')) << uUmask;
    }
}

TEST_F(BlobStore, TrustsNoFolderOrLinkThatOthersCouldHaveMade)
{
    BinaryCacheStore(kKey, BytesOf("data"));
    // The blob itself is intact, so the open mode of the folder is the only reason for the miss. A
    // store must not add a file there either.
    fs::permissions(".shaders", fs::perms::all);
    EXPECT_THAT(BinaryCacheLoad(kKey), IsEmpty());
    BinaryCacheStore(1, BytesOf("data"));
    EXPECT_FALSE(fs::exists(".shaders/0000000000000001.blob"));
    // Puts the mode right again, so that the next miss can only come from the link.
    fs::permissions(".shaders", fs::perms::owner_all);

    fs::rename(".shaders", "elsewhere");
    fs::create_directory_symlink("elsewhere", ".shaders");
    EXPECT_THAT(BinaryCacheLoad(kKey), IsEmpty());
    fs::remove(".shaders");

    // The path is absolute because a relative link target would be resolved from the folder that
    // holds the link.
    const fs::path victim = fs::absolute("elsewhere") / fs::path(kFileOfKey).filename();
    const std::string before = ReadFile(victim);
    fs::create_directory(".shaders");
    fs::create_symlink(victim, kFileOfKey);
    EXPECT_THAT(BinaryCacheLoad(kKey), IsEmpty());
    // The victim holds a valid blob for this very key, so following the link would give a hit
    // above and would overwrite the victim here.
    BinaryCacheStore(kKey, BytesOf("other"));
    EXPECT_EQ(ReadFile(victim), before);
}

TEST(PrintfRecords, BadOnesEndTheOutputAndNothingIsReadBeyondTheBuffer)
{
    // The only record starts at word 32. The zero words before it have to be skipped, not taken
    // for the end or for an error.
    std::vector<uint32_t> secondBlock(33);
    secondBlock.front() = 33 * 4;
    secondBlock.back() = 1;

    const struct {
        const char* pszFormat;
        // After the leading word, a record is the number of its format, counted from 1, then for
        // each numeric argument its size in bytes and its words, low word first. A %s argument is
        // only the number of a string.
        std::vector<uint32_t> words;
        const char* pszOutput;
        // False where a record cannot be printed in full. The text before the bad part is still
        // expected: "a%d" with an argument size of 3 prints "a", and the %v4d case, which claims
        // 999 bytes but has 20, prints its two elements and stops.
        bool bGood;
    } kCases[] = {
        {"after a gap", secondBlock, "after a gap", true},
        {"%d|", {28, 1, 8, 0, 1, 1, 4, 7}, "4294967296|7|", true},
        {"%p", {20, 1, 8, 0xAB, 0}, "0xAB", true},
        {"a", {12, 1, 3}, "a", false},
        {"%s", {12, 1, 2}, "text", true},
        {"%s", {12, 1, 1}, "(null)", false},
        {"a%n", {16, 1, 4, 0}, "a", false},
        {"a%*d", {16, 1, 4, 0}, "a", false},
        {"a%2$s", {12, 1, 2}, "a", false},
        {"a%d", {16, 1, 3, 0}, "a", false},
        {"%v4d", {999, 1, 4, 1, 2}, "1,2,", false},
        // The text of a buffer of 16 bytes is cut after 16 characters.
        {"a%256d", {16, 1, 4, 5}, "a               ", true},
        {"a%-2147483648d", {16, 1, 4, 5}, "a5              ", true},
        {"a%.99999999999f", {16, 1, 4, 0}, "a0.0000000000000", true},
    };
    for (const auto& c : kCases) {
        const char* const apszFormats[] = {c.pszFormat, "text"};
        char szOutput[64] = "";
        FILE* psOut = fmemopen(szOutput, sizeof(szOutput), "w");
        EXPECT_EQ(OCL_PrintRecords({reinterpret_cast<const uint8_t*>(c.words.data()), c.words.size() * 4}, apszFormats,
                                   psOut),
                  c.bGood)
            << c.pszFormat;
        // Closing flushes the stream, so szOutput may be compared only after this.
        std::fclose(psOut);
        EXPECT_STREQ(szOutput, c.pszOutput) << c.pszFormat;
    }
}

// Records at the start of a buffer of the device's size.
std::string PrintedFromFullBuffer(std::vector<uint32_t> records, const std::vector<const char*>& formats)
{
    std::vector<uint32_t> words(kPrintfBufferSize / sizeof(uint32_t));
    // The first word counts the used bytes including itself, hence the + 1. The rest of the buffer
    // stays zero.
    words[0] = static_cast<uint32_t>((records.size() + 1) * sizeof(uint32_t));
    std::ranges::copy(records, words.begin() + 1);

    char* pszOutput = nullptr;
    size_t uSize = 0;
    FILE* psOut = open_memstream(&pszOutput, &uSize);
    EXPECT_TRUE(OCL_PrintRecords({reinterpret_cast<const uint8_t*>(words.data()), words.size() * sizeof(uint32_t)},
                                 formats, psOut));
    // open_memstream makes the pointer and the size valid only after a flush or close, and the
    // caller has to free the memory.
    std::fclose(psOut);
    std::string output(pszOutput, uSize);
    std::free(pszOutput);
    return output;
}

TEST(PrintfRecords, WideAndPreciseConversionsPrintAsTheHostDoes)
{
    const double dLargest = -std::numeric_limits<double>::max();
    uint32_t auLargest[2];
    std::memcpy(auLargest, &dLargest, sizeof(dLargest));
    const auto [uLow, uHigh] = auLargest;
    const std::string longText(200000, 'z');
    const std::vector<const char*> formats = {
        "{%.1500s}\n", longText.c_str(), "(%300d)\n",
        "after\n",     "%s\n",           "%255d|%f|%#255.255f|%.1100e|%-300.290x|%.2000g|%#.1200G\n"};
    // Numbers count from 1, so 2 is longText, which serves both as the argument of format 1 and of
    // format 5. Each double is a size of 8 and its low and high words.
    const std::vector<uint32_t> records = {1, 2,    3,     4, 5,    4,     5, 2,    6, 4,    5,     8, uLow, uHigh,
                                           8, uLow, uHigh, 8, uLow, uHigh, 4, 0xAB, 8, uLow, uHigh, 8, uLow, uHigh};

    std::string expected = "{" + longText.substr(0, 1500) + "}\n(" + std::string(299, ' ') + "5)\nafter\n";
    // The lines have 1503, 303 and 6 characters, which add up to 1812.
    ASSERT_EQ(expected.size(), 1812);
    expected += longText + "\n";
    std::vector<char> host(16384);
    // The host's own snprintf is the reference. Index 5 here is the format that the records call
    // 6.
    std::snprintf(host.data(), host.size(), formats[5], 5, dLargest, dLargest, dLargest, 0xAB, dLargest, dLargest);
    expected += host.data();
    EXPECT_EQ(PrintedFromFullBuffer(records, formats), expected);
}

TEST(PrintfRecords, TextOfEachRecordIsCutWhereItPassesTheBuffersSize)
{
    // Each of the last two would take the host gigabytes: what passes the buffer is never made.
    const std::vector<const char*> formats = {"%1048000d|%-5000d|", "tail\n", "%99999999999d", "%.99999999999f",
                                              "%-700000d|"};
    std::string first = std::string(1047999, ' ') + "7|8" + std::string(4999, ' ') + "|";
    // The full text would be 1048001 + 5001 = 1053002 characters. Only this record is cut: the one
    // after it still prints whole.
    first.resize(kPrintfBufferSize);
    const std::string padded = "9" + std::string(699999, ' ') + "|";
    const struct {
        std::vector<uint32_t> records;
        std::string expected;
    } kCases[] = {
        {{1, 4, 7, 4, 8, 2}, first + "tail\n"},
        {{3, 4, 9, 2}, std::string(kPrintfBufferSize, ' ') + "tail\n"},
        {{4, 8, 0, 0, 2}, "0." + std::string(kPrintfBufferSize - 2, '0') + "tail\n"},
        // Records whose text together passes the buffer's size print whole.
        {{5, 4, 9, 5, 4, 9, 2}, padded + padded + "tail\n"},
    };
    for (const auto& c : kCases) {
        const std::string printed = PrintedFromFullBuffer(c.records, formats);
        EXPECT_EQ(printed.size(), c.expected.size());
        // Compared as a bool with a short excerpt, so that a failure does not print both huge
        // strings.
        EXPECT_TRUE(printed == c.expected) << printed.substr(0, 64);
    }
}

TEST(ComputePDS, DataSegmentFollowsBothCodeAddresses)
{
    OCL_ComputePDSInput sInput{.uMainTempCount = 8,
                               .uSharedUpdateTempCount = 4,
                               .auLocalIdRegisters = {0, 1, 2},
                               .auGroupIdRegisters = {8, 9, 10},
                               .uBarrierValue = 12,
                               .bStartSharedUpdate = true,
                               .bStartMain = true};
    uint32_t uUnused = 0;
    sim::CaptureMessages();
    // The data segment is sized and laid out by the code generation, so asking for it first has to
    // fail. Messages are captured beforehand because this failure is expected.
    EXPECT_FALSE(PDSGENComputeDataSegment(sInput, &uUnused));
    ASSERT_TRUE(PDSGENComputeCode(PSCContext{}, sInput));

    // Only the two addresses change between calls. The code is generated once and its output is
    // used for all the segments.
    const auto segmentFor = [&](DeviceAddress uMain, DeviceAddress uSharedUpdate) {
        sInput.uMainAddress = uMain;
        sInput.uSharedUpdateAddress = uSharedUpdate;
        std::vector<uint32_t> words(sInput.psOutput->uDataSegmentDwords);
        EXPECT_TRUE(PDSGENComputeDataSegment(sInput, words.data()));
        return words;
    };
    // The set merges equal segments. If either address were ignored, two of the four would
    // coincide and three would remain. The first and last pairs swap their roles, so a segment
    // that mixed them up regardless of order would show too.
    const std::set<std::vector<uint32_t>> segments{segmentFor(0x1000, 0x2000), segmentFor(0x3000, 0x2000),
                                                   segmentFor(0x1000, 0x3000), segmentFor(0x2000, 0x1000)};
    EXPECT_EQ(segments.size(), 4u);
}
