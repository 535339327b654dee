#include "common/services/os_helpers.h"

#include "common/services/keyboard.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/input.h>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The first line that a shell pipeline writes, newline kept, as fgets reads it; none when it writes nothing.
std::optional<std::string> FirstLineOf(const std::string& command)
{
    const std::unique_ptr<FILE, decltype(&pclose)> psOutput(popen(command.c_str(), "r"), pclose);
    char szLine[256];
    if (!psOutput || !std::fgets(szLine, sizeof(szLine), psOutput.get()))
        return std::nullopt;
    return szLine;
}

// How the distribution id was once taken: through cat and sed.
std::optional<std::string> IdThroughSed(const std::string& path)
{
    return FirstLineOf("cat " + path + R"( | sed -n '/^ID=/p' | sed -e 's/"//g' -e 's/ID=//g')");
}

TEST(OSHelpers, HeldKeyIsReportedOnceThroughALatch)
{
    constexpr uint32_t kCtrl = 32, kLetterZ = 101, kShiftF11 = 103;
    std::string folder = testing::TempDir() + "keyboardXXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    folder += '/';
    Keyboard keyboard(folder.c_str());
    keyboard.Poll();

    mkfifo((folder + "event0").c_str(), 0600);
    std::filesystem::create_symlink("event0", folder + "usb-kbd");
    const int iDevice = open((folder + "event0").c_str(), O_RDWR);
    const auto send = [&](uint16_t uCode, int32_t iValue) {
        const input_event event{{}, EV_KEY, uCode, iValue};
        ASSERT_EQ(write(iDevice, &event, sizeof(event)), ssize_t{sizeof(event)});
        keyboard.Poll();
    };

    uint8_t uLatch = 0;
    for (const auto& [iValue, bReported] : {std::pair{1, true}, {2, false}, {0, false}, {1, true}}) {
        send(KEY_RIGHTCTRL, iValue);
        EXPECT_EQ(keyboard.IsPressed(kCtrl, &uLatch), bReported);
    }
    send(KEY_Z, 1);
    send(KEY_F11, 1);
    EXPECT_TRUE(keyboard.IsPressed(kLetterZ, nullptr));
    EXPECT_FALSE(keyboard.IsPressed(kShiftF11, nullptr));
    send(KEY_LEFTSHIFT, 1);
    EXPECT_TRUE(keyboard.IsPressed(kShiftF11, nullptr));
    EXPECT_FALSE(IsKeyPressed(500, nullptr));
    std::filesystem::remove_all(folder);
}

TEST(OSHelpers, TimeAndNameHaveTheirForms)
{
    char szTime[32];
    EXPECT_EQ(LinuxGetTime(szTime, sizeof(szTime)), 17);
    EXPECT_THAT(szTime, testing::MatchesRegex(R"(\[[0-9]{2}-[0-9]{2}  [0-9]{2}:[0-9]{2}:[0-9]{2}\])"));
    EXPECT_THAT(LinuxGetOsName(), testing::MatchesRegex("[a-z0-9._-]+\n"));
}

// The reader gives the answer that cat and sed gave, whatever the file holds.
TEST(OSHelpers, OsReleaseIdIsWhatThePipelineGave)
{
    std::string folder = testing::TempDir() + "os-releaseXXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/os-release";
    for (const char* pszText : {
             "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\nHOME_URL=\"https://x/\"\n",
             "ID=\"opensuse-leap\"\nID_LIKE=\"suse opensuse\"\n",
             "NAME=x\nID=arch",
             "ID=first\nID=second\n",
             "ID=\"a\"ID=\"b\"\n",
             "ID=IDID==x\n",
             " ID=indented\nVERSION_ID=1\n",
             "",
         }) {
        std::ofstream(path) << pszText;
        std::istringstream text(pszText);
        EXPECT_EQ(OsReleaseId(text), IdThroughSed(path)) << pszText;
    }
    std::filesystem::remove_all(folder);
}

// A program named cat or sed early in PATH is not run: the id is read from the file.
TEST(OSHelpersDeathTest, OsNameRunsNoProgramFoundThroughPath)
{
    const std::optional<std::string> id = IdThroughSed("/etc/os-release");
    ASSERT_TRUE(id.has_value());
    std::string folder = testing::TempDir() + "pathXXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string ran = folder + "/ran";
    for (const char* pszName : {"/cat", "/sed"}) {
        std::ofstream(folder + pszName) << "#!/bin/sh\ntouch " << ran << "\necho ID=planted\n";
        std::filesystem::permissions(folder + pszName, std::filesystem::perms::owner_all);
    }
    EXPECT_EXIT(
        {
            setenv("PATH", folder.c_str(), 1);
            const bool bSame = LinuxGetOsName() == *id;
            std::_Exit(bSame && !std::filesystem::exists(ran) ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    std::filesystem::remove_all(folder);
}

} // namespace
