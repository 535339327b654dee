/*
 * Feeds log setup strings through the hint reader one at a time and compares every parsed field
 * with the expected row, so the table also serves as a description of the syntax.
 */
#include "gles1/context/app_hints.h"
#include "tests/support/platform_fixture.h"

namespace {

using AppHints = PlatformTest;

TEST_F(AppHints, LogSetupIsParsed)
{
    using enum LogDestination;
    // In "pid:!socket:h:600x" the port number stops at the x and gives 600, while "socket:" gives
    // port 0 rather than the default 12000. The unknown "!logfile" falls back to the defaults and
    // loses its exclamation mark too.
    const struct {
        const char* pszText;
        bool bWithPid, bExclusive;
        LogDestination eDestination;
        uint32_t uPort;
        const char *pszHost, *pszPath;
    } kCases[] = {
        {"", false, false, File, 12000, "localhost"},
        {"pid:console", true, false, Console, 12000, "localhost"},
        {"nopid:console", false, false, Console, 12000, "localhost"},
        {"socket:5000", false, false, Socket, 5000, "localhost"},
        {"pid:!socket:h:600x", true, true, Socket, 600, "h"},
        {"socket:", false, false, Socket, 0, "localhost"},
        {"!file:a:b.txt", false, true, File, 12000, "localhost", "a:b.txt"},
        {"!logfile:x", false, false, File, 12000, "localhost"},
    };
    for (const auto& test : kCases) {
        SCOPED_TRACE(test.pszText);
        sim::SetHint("DefaultLogSetup", test.pszText);
        GLES1AppHints sHints;
        ASSERT_TRUE(GLESReadAppHints(sHints));

        const LogSetup& sLog = sHints.sLog;
        EXPECT_EQ(std::tie(sLog.bWithPid, sLog.bExclusive, sLog.eDestination, sLog.uPort),
                  std::tie(test.bWithPid, test.bExclusive, test.eDestination, test.uPort));
        EXPECT_STREQ(sLog.pszHost, test.pszHost);
        // Rows without a path leave pszPath null, which EXPECT_STREQ matches only with another
        // null.
        EXPECT_STREQ(sLog.pszFilePath.get(), test.pszPath);
    }
}

} // namespace
