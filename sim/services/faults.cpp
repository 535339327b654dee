/*
 * Decides which platform calls fail, records device faults and counts live objects. FailCall adds
 * rules, and InjectedError and InjectedErrorIfNamed send each call through ApplyRules, which
 * counts it if CallCount has asked for that name and then looks for a rule that is due. Rules,
 * call counts and recorded reports share the Faults mutex; the watching flag, the number of
 * unrecorded reports and the live counts are atomics outside it.
 */
#include "sim/services/faults.h"

#include "common/services/host_memory.h"
#include "platform/flags.h"
#include "sim/services/control.h"
#include "sim/services/debug.h"
#include "sim/services/immortal.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

namespace sim {
namespace {

struct FailureRule {
    std::string function;
    uint32_t uCallsToSkip;
    // Failures left. At 0 the rule is spent, but it stays in the list until StopFailing.
    uint32_t uTimes;
    ZOLSRV_ERROR eError;
};

struct Faults {
    std::mutex mutex;
    std::vector<std::string> reported;
    std::vector<FailureRule> rules;
    // The transparent comparison lets ApplyRules look up a string_view without building a string.
    // Only CallCount adds names.
    std::map<std::string, uint64_t, std::less<>> callCounts;
    std::string lastFailed;
};

// Keeps calls that nobody watches away from the lock.
std::atomic<bool> g_bWatchingCalls;
std::atomic<uint32_t> g_uUnrecordedReports;
// OtherHandle must stay the last enumerator, as it sizes the array.
std::atomic<int64_t> g_aiLive[ToUnderlying(Counted::OtherHandle) + 1];

ZOLSRV_ERROR ApplyRules(std::string_view function, ZOLSRV_ERROR eUsual, bool bMatchesWildcard)
{
    if (!g_bWatchingCalls.load(std::memory_order_relaxed))
        return ZOLSRV_OK;

    Faults& faults = Immortal<Faults>();
    const std::lock_guard lock(faults.mutex);
    // Counting comes before the rules, so calls that are made to fail are counted too.
    if (const auto counted = faults.callCounts.find(function); counted != faults.callCounts.end())
        ++counted->second;

    // Rules are tried in the order they were added, and the first one due answers. A rule that is
    // still skipping lets the search go on, so one call can count down several rules.
    for (FailureRule& rule : faults.rules) {
        if (rule.uTimes == 0 || !(rule.function == function || (bMatchesWildcard && rule.function == "*")))
            continue;
        if (rule.uCallsToSkip > 0) {
            --rule.uCallsToSkip;
            continue;
        }
        // Subtracts 1, or 0 for kEveryCall, which therefore never runs out. With uNth 3 and uTimes
        // 2, calls 1 and 2 pass, 3 and 4 fail, and 5 passes.
        rule.uTimes -= rule.uTimes != kEveryCall;
        faults.lastFailed = function;
        return rule.eError != ZOLSRV_OK ? rule.eError : eUsual;
    }
    return ZOLSRV_OK;
}

int64_t Live(Counted eWhat)
{
    return g_aiLive[ToUnderlying(eWhat)];
}

} // namespace

void ThrowFault(const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    std::string what = FormatText(pszFormat, args);
    va_end(args);
    throw DeviceFault{std::move(what)};
}

// A failed host allocation of the device's work is reported here, so the report itself needs no allocation: the text
// is formatted in place, and a report that finds no room in the record is counted instead.
void ReportFault(const char* pszFormat, ...)
{
    char szWhat[kMessageSize];
    va_list args;
    va_start(args, pszFormat);
    std::vsnprintf(szWhat, sizeof(szWhat), pszFormat, args);
    va_end(args);

    // Printed before recording is tried, so the fault is seen even when the record has no room.
    std::fprintf(stderr, "NJ sim fault: %s\n", szWhat);
    const bool bRecorded = TryAllocating([&] {
        Faults& faults = Immortal<Faults>();
        const std::lock_guard lock(faults.mutex);
        faults.reported.emplace_back(szWhat);
    });
    if (!bRecorded)
        g_uUnrecordedReports.fetch_add(1, std::memory_order_relaxed);
}

std::vector<std::string> TakeFaults()
{
    Faults& faults = Immortal<Faults>();
    const std::lock_guard lock(faults.mutex);
    std::vector<std::string> reported = std::exchange(faults.reported, {});
    // The exchange resets the number, so each loss is told once: three lost reports become a
    // single line at the end of the list.
    if (const uint32_t uUnrecorded = g_uUnrecordedReports.exchange(0))
        reported.push_back(std::to_string(uUnrecorded) + " fault reports found no room in host memory");
    return reported;
}

ZOLSRV_ERROR InjectedError(const char* pszFunction, ZOLSRV_ERROR eUsual)
{
    return ApplyRules(pszFunction, eUsual, /*bMatchesWildcard=*/true);
}

ZOLSRV_ERROR InjectedErrorIfNamed(const char* pszFunction, ZOLSRV_ERROR eUsual)
{
    return ApplyRules(pszFunction, eUsual, /*bMatchesWildcard=*/false);
}

void FailCall(std::string_view function, uint32_t uNth, uint32_t uTimes, ZOLSRV_ERROR eError)
{
    Faults& faults = Immortal<Faults>();
    const std::lock_guard lock(faults.mutex);
    // uNth counts from 1, so 1 skips nothing. It must not be 0, which would wrap round to a skip
    // of 0xFFFFFFFF calls.
    faults.rules.push_back({std::string(function), uNth - 1, uTimes, eError});
    g_bWatchingCalls = true;
}

std::string StopFailing()
{
    Faults& faults = Immortal<Faults>();
    const std::lock_guard lock(faults.mutex);
    faults.rules.clear();
    // Names that CallCount has asked for go on being counted after the rules are gone, so watching
    // stops only if there are none.
    g_bWatchingCalls = !faults.callCounts.empty();
    return std::exchange(faults.lastFailed, {});
}

uint64_t CallCount(std::string_view function)
{
    Faults& faults = Immortal<Faults>();
    const std::lock_guard lock(faults.mutex);
    g_bWatchingCalls = true;
    // Indexing adds an unknown name at 0, which is what starts its counting. Later calls return
    // the running total without resetting it.
    return faults.callCounts[std::string(function)];
}

void CountLive(Counted eWhat, int iChange)
{
    g_aiLive[ToUnderlying(eWhat)].fetch_add(iChange, std::memory_order_relaxed);
}

LiveCounts GetLiveCounts()
{
    // The order must match the fields of LiveCounts. The values are loaded one by one, so they
    // form a consistent picture only while no other thread changes them.
    return {Live(Counted::Allocation), Live(Counted::Mapping), Live(Counted::Fence),
            Live(Counted::Timeline),   Live(Counted::Mutex),   Live(Counted::OtherHandle)};
}

} // namespace sim
