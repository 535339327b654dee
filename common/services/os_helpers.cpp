/*
 * Serves key state, local time and the distribution id without any set-up by the caller. The
 * keyboard and the name are process-wide statics, each behind its own mutex; the name is read from
 * its file once and then kept.
 */
#include "common/services/os_helpers.h"

#include "common/services/keyboard.h"
#include "common/services/log.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>

bool IsKeyPressed(uint32_t uKeyId, uint8_t* puLatch)
{
    static constinit std::mutex mutex;
    static constinit Keyboard keyboard("/dev/input/by-path/");

    const std::lock_guard lock(mutex);
    keyboard.Poll();
    return keyboard.IsPressed(uKeyId, puLatch);
}

int LinuxGetTime(char* pszBuffer, size_t uSize)
{
    const time_t now = std::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // The result is the full length even when the buffer cuts the text: the 17 characters of
    // [03-07  14:05:09] need 18 bytes.
    return std::snprintf(pszBuffer, uSize, "[%02d-%02d  %02d:%02d:%02d]", local.tm_mon + 1, local.tm_mday,
                         local.tm_hour, local.tm_min, local.tm_sec);
}

std::optional<std::string> OsReleaseId(std::istream& text)
{
    constexpr std::string_view kKey = "ID=";
    std::string line;
    while (std::getline(text, line)) {
        if (!line.starts_with(kKey))
            continue;
        std::erase(line, '"');
        std::string value;
        // For ID=abc the first round appends nothing and moves to 3; the second finds no key and
        // appends abc.
        for (size_t uStart = 0, uKey; uStart < line.size(); uStart = uKey + kKey.size()) {
            uKey = std::min(line.find(kKey, uStart), line.size());
            value.append(line, uStart, uKey - uStart);
        }
        // The stream is at its end here only if the line had no newline to restore.
        if (!text.eof())
            value += '\n';
        return value;
    }
    return std::nullopt;
}

const char* LinuxGetOsName()
{
    static constinit std::mutex mutex;
    static char szName[256];
    static bool bRead;

    const std::lock_guard lock(mutex);
    if (bRead)
        return szName;

    std::ifstream file("/etc/os-release");
    // bRead stays false on this path, so the next call tries the file again.
    if (!file) {
        NJ_ERROR("%s: failed to get os name from /etc/os-release", __func__);
        return szName;
    }
    // copy writes no terminator; the last byte of the zero-filled array serves as one.
    if (const std::optional<std::string> id = OsReleaseId(file))
        id->copy(szName, sizeof(szName) - 1);
    else
        NJ_ERROR("%s: failed to fgets", __func__);
    bRead = true;
    return szName;
}
