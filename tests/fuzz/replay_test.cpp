// Every target takes its sound input, and each input kept under inputs/<target> again. The name of a kept input says
// what the parser must answer: "accepted-..." or "refused-...".
#include "tests/fuzz/fuzzing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The targets keep their files in the working directory.
class TemporaryDirectory {
public:
    TemporaryDirectory()
    {
        // mkdtemp writes the final name over the X characters, so it needs a string that can be
        // changed.
        std::string name = (fs::temp_directory_path() / "fuzz-replay-XXXXXX").string();
        EXPECT_NE(mkdtemp(name.data()), nullptr);
        m_path = name;
        m_previous = fs::current_path();
        fs::current_path(m_path);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    ~TemporaryDirectory()
    {
        // The old working directory comes back first, so that the process does not stand in the
        // folder being removed.
        fs::current_path(m_previous);
        fs::remove_all(m_path);
    }

private:
    fs::path m_path, m_previous;
};

struct Replay {
    const char* pszFolder;
    const FuzzTarget* psTarget;

    friend void PrintTo(const Replay& sReplay, std::ostream* psOut) { *psOut << sReplay.pszFolder; }
};

class FuzzReplay : public testing::TestWithParam<Replay> {};

// A finding becomes an ordinary test failure here, so the inputs after it still run.
void Expect(const FuzzTarget& target, const std::string& name, const std::vector<uint8_t>& input, bool bAccepted)
{
    try {
        EXPECT_EQ(target.pfnRun(input), bAccepted) << name;
    } catch (const FuzzFinding& sFinding) {
        ADD_FAILURE() << name << ": " << sFinding.pszWhat;
    }
}

TEST_P(FuzzReplay, SoundInputIsAcceptedAndKeptInputsGetTheirAnswers)
{
    // Declared first, so that it outlives the set-up and every run that may write relative paths.
    const TemporaryDirectory here;
    const FuzzTarget& target = *GetParam().psTarget;
    // The set-up has to come before the kept inputs too, since a target may keep state from it:
    // the ELF target merges each input with the image made here.
    const std::vector<uint8_t> seed = target.pfnSetUp();
    if (!seed.empty())
        Expect(target, "the sound input", seed, true);

    // The working directory has changed by now, so a relative NJ_FUZZ_INPUTS would be looked up in
    // the temporary folder.
    const fs::path folder = fs::path(NJ_FUZZ_INPUTS) / GetParam().pszFolder;
    if (!fs::exists(folder))
        return;
    for (const fs::directory_entry& file : fs::directory_iterator(folder)) {
        const std::string name = file.path().filename().string();
        const bool bAccepted = name.starts_with("accepted-");
        // A name with neither prefix stops the test, so a misspelt "accepted-" does not pass for a
        // refusal.
        ASSERT_TRUE(bAccepted || name.starts_with("refused-")) << name;
        Expect(target, name, ReadFile(file.path()), bAccepted);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, FuzzReplay,
    testing::Values(Replay{"cache_file", &kCacheFileTarget}, Replay{"compressed_upload", &kCompressedUploadTarget},
                    Replay{"elf_image", &kELFImageTarget}, Replay{"instruction_words", &kInstructionWordsTarget},
                    Replay{"printf_buffer", &kPrintfBufferTarget}, Replay{"program_binary", &kProgramBinaryTarget}),
    [](const auto& sInfo) { return std::string(sInfo.param.pszFolder); });

} // namespace
