#include "common/services/os_helpers.h"

#include "common/services/keyboard.h"
#include "common/services/log.h"

#include <cstdio>
#include <ctime>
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
    return std::snprintf(pszBuffer, uSize, "[%02d-%02d  %02d:%02d:%02d]", local.tm_mon + 1, local.tm_mday,
                         local.tm_hour, local.tm_min, local.tm_sec);
}

const char* LinuxGetOsName()
{
    static constinit std::mutex mutex;
    static char szName[256];
    static bool bRead;

    const std::lock_guard lock(mutex);
    if (bRead)
        return szName;

    FILE* pPipe = popen(R"(cat /etc/os-release | sed -n '/^ID=/p' | sed -e 's/"//g' -e 's/ID=//g')", "r");
    if (!pPipe) {
        NJ_ERROR("%s: failed to get os name from /etc/os-release", __func__);
        return szName;
    }
    if (!std::fgets(szName, sizeof(szName), pPipe))
        NJ_ERROR("%s: failed to fgets", __func__);
    pclose(pPipe);
    bRead = true;
    return szName;
}
