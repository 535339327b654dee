#include "common/services/os_helpers.h"

#include "common/services/keyboard.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <filesystem>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

} // namespace
