/*
 * Answers the driver's queries for settings by key. FindHint looks first in a table filled by
 * SetHint, then in an environment variable with the prefix NJ_HINT_, and ZOLSRVGetAppHint falls
 * back to the caller's default. Values are kept as text and parsed at each query for the type
 * asked. One mutex guards the table.
 */
#include "platform/services/app_hints.h"

#include "common/services/host_memory.h"
#include "platform/services/debug.h"
#include "sim/services/control.h"
#include "sim/services/faults.h"
#include "sim/services/immortal.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

// Has no content, as the hints are global; every state handle points to the same object.
struct ZOLSRVHintState {};

namespace sim {
namespace {

struct Hints {
    std::mutex mutex;
    std::map<std::string, std::string> values;
};

std::optional<std::string> FindHint(const std::string& key)
{
    Hints& hints = Immortal<Hints>();
    const std::lock_guard lock(hints.mutex);
    // Returned as a copy, because the table may change once the lock is released.
    if (const auto found = hints.values.find(key); found != hints.values.end())
        return found->second;
    if (const char* pszValue = std::getenv(("NJ_HINT_" + key).c_str()))
        return pszValue;
    return std::nullopt;
}

std::optional<uint32_t> ParseNumber(std::string_view text, HintType eType)
{
    if (eType == HintType::Bool && (text == "true" || text == "false"))
        return text == "true";

    const bool bHex = text.starts_with("0x") || text.starts_with("0X");
    // std::from_chars does not accept the prefix itself.
    text.remove_prefix(bHex ? 2 : 0);
    uint32_t uValue = 0;
    const auto [pEnd, error] = std::from_chars(text.data(), text.data() + text.size(), uValue, bHex ? 16 : 10);
    // The whole text must be a number: "0x1F" gives 31, while "12ab", "-1", an empty text and
    // 4294967296 are refused.
    if (error != std::errc() || pEnd != text.data() + text.size())
        return std::nullopt;
    return uValue;
}

} // namespace

void SetHint(std::string_view key, std::string_view value)
{
    Hints& hints = Immortal<Hints>();
    const std::lock_guard lock(hints.mutex);
    hints.values[std::string(key)] = value;
}

void SetHint(std::string_view key, uint32_t uValue)
{
    // Takes no lock here, since the overload locks the mutex and it is not recursive.
    SetHint(key, std::to_string(uValue));
}

void ClearHints()
{
    Hints& hints = Immortal<Hints>();
    const std::lock_guard lock(hints.mutex);
    hints.values.clear();
}

} // namespace sim

using namespace sim;

void ZOLSRVCreateAppHintState(HintModule, const char*, ZOLSRV_HINT_STATE* phState)
{
    *phState = &Immortal<ZOLSRVHintState>();
    // Counts handles, not objects, so each creation needs its matching free.
    CountLive(Counted::OtherHandle, 1);
}

void ZOLSRVFreeAppHintState(HintModule, ZOLSRV_HINT_STATE)
{
    CountLive(Counted::OtherHandle, -1);
}

// Returns whether a usable hint was found; pvResult is written either way. Only a string query may
// pass a null default.
bool ZOLSRVGetAppHint(ZOLSRV_HINT_STATE, const char* pszKey, HintType eType, const void* pvDefault, void* pvResult)
{
    // A hint that cannot be looked up for want of host memory counts as absent.
    std::optional<std::string> text;
    std::ignore = TryAllocating([&] { text = FindHint(pszKey); });
    if (eType == HintType::String) {
        const char* pszDefault = pvDefault ? static_cast<const char*>(pvDefault) : "";
        // Longer text is cut to kHintStringSize with its terminator, so pvResult must have that
        // much room.
        std::snprintf(static_cast<char*>(pvResult), kHintStringSize, "%s", text ? text->c_str() : pszDefault);
        return text.has_value();
    }

    const std::optional<uint32_t> value = text ? ParseNumber(*text, eType) : std::nullopt;
    if (text && !value) {
        ZOLSRVDebugPrintf(DebugLevel::Warning, "", 0, "NJ_HINT_%s=%s is not a 32-bit number; using the default", pszKey,
                          text->c_str());
    }
    if (!value)
        std::memmove(pvResult, pvDefault, eType == HintType::Bool ? sizeof(bool) : sizeof(uint32_t));
    else if (eType == HintType::Bool)
        *static_cast<uint8_t*>(pvResult) = *value != 0;
    else
        std::memcpy(pvResult, &*value, sizeof(uint32_t));
    return value.has_value();
}
