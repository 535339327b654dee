// Threads that enqueue a seeded mix of commands on queues of their own and shared ones, checked against a model.
//
// Each thread has an in-order and an out-of-order queue; two more of each kind are shared by all. From a table of
// operations, weighted, the threads write, read, copy (also by rectangles), fill, map and unmap buffers and
// sub-buffers of one parent, run a kernel that stirs words in place, write, read and copy images and copy between
// buffers and images, enqueue markers and barriers with and without wait lists, make user events that any thread may
// set (some to an error) or that only their maker sets, register callbacks on every status, and flush, finish, wait
// and poll. Wait lists take events of any queue and any thread.
//
// Every command is recorded with what it must follow: the queue's order, its wait list, barriers, and the commands
// that its thread saw end before it enqueued. A command that touches words that an earlier one writes, or writes
// words that it touches, waits for it besides, unless it surely follows it already, since commands that the device
// runs together would race on the memory; a command that could not wait so is left out. What stays unordered is
// what follows a command that failed, which may end before what it follows. A mapped region is the host's alone
// until its unmap ends. Now and then all threads set their user events and finish their queues;
// one thread then checks the epoch against the model:
// - each word that a completed read returned, when the ordering defines it: every command that wrote the word is
//   ordered before or after the read, and those before have one last writer (writers unordered with each other, or
//   with the read, leave the word out);
// - each event ends in CL_COMPLETE or an error; an error when its wait list holds an event that failed, and
//   CL_COMPLETE when nothing that it follows failed; statuses only move forward as any thread sees them;
// - each callback runs once, with the status it was registered for (or the error that ended the command), while the
//   event's queried status is at least that far;
// - on a profiling queue, QUEUED <= SUBMIT <= START <= END <= COMPLETE, and a command starts no earlier than the end
//   of each command that it follows in its queue, through its wait list or behind a barrier;
// - an enqueue returns without waiting for its command: a command behind a user event that only its own thread sets
//   has not ended when the enqueue returns (and a thread that waited there would never set the event);
// - what the objects hold when all is done.
// A watchdog prints where each thread is and aborts when nothing moved for a while.
//
// usage: command_stress [--seconds S] [--seed N] [--threads 2-6] [--without OPERATION,...] [--skip CHECK,...]
//                       [--hang S] [--messages] [--dump]
// The seed picks the number of threads, the queues' properties and each thread's operations. On a failure the
// program prints the seed, which replays the same choices (the timing of the threads is not replayed).
#include "sim/services/control.h"
#include "tests/support/watchdog.h"

#include <CL/cl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------------------------
// The objects

constexpr uint32_t kWordBytes = sizeof(cl_uint);
constexpr uint32_t kBufferWords = 256;
constexpr uint32_t kParentWords = 2 * kBufferWords;
// Rectangles in buffers are of rows of this many words.
constexpr uint32_t kRowWords = 16;
constexpr uint32_t kImageSide = 8;
constexpr uint32_t kPixelWords = 4; // CL_RGBA of CL_UNSIGNED_INT32
constexpr uint32_t kImageWords = kImageSide * kImageSide * kPixelWords;

enum class Shape { Buffer, Image };

// A memory object as a range of words of one address space, where sub-buffers alias their parent's words.
struct Object {
    const char* pszName;
    Shape eShape;
    uint32_t uBase = 0;
    uint32_t uWords = 0;
    bool bOfParent = false; // the parent or one of its sub-buffers
    cl_mem hMem = nullptr;
};

enum ObjectIndex { kParent, kSubA, kSubB, kBufferC, kBufferD, kImageA, kImageB, kObjects };
constexpr int kBuffers = kImageA;
std::array<Object, kObjects>& g_objects = *new std::array<Object, kObjects>{{
    {"parent", Shape::Buffer, 0, kParentWords, true},
    {"sub-buffer A", Shape::Buffer, 0, kBufferWords, true},
    {"sub-buffer B", Shape::Buffer, 0, kBufferWords, true}, // its base follows the device's alignment
    {"buffer C", Shape::Buffer, kParentWords, kBufferWords},
    {"buffer D", Shape::Buffer, kParentWords + kBufferWords, kBufferWords},
    {"image A", Shape::Image, kParentWords + 2 * kBufferWords, kImageWords},
    {"image B", Shape::Image, kParentWords + 2 * kBufferWords + kImageWords, kImageWords},
}};
constexpr uint32_t kAllWords = kParentWords + 2 * kBufferWords + 2 * kImageWords;
// Commands that touch words of one granule are ordered when either writes, since the device may move a whole granule
// at once. An image is touched whole.
constexpr uint32_t kGranuleWords = 2;
using Granules = std::bitset<kAllWords / kGranuleWords>;

bool Overlap(const Object& a, const Object& b)
{
    return a.uBase < b.uBase + b.uWords && b.uBase < a.uBase + a.uWords;
}

uint32_t Mix(uint64_t uValue)
{
    uValue += 0x9E3779B97F4A7C15ull;
    uValue = (uValue ^ (uValue >> 30)) * 0xBF58476D1CE4E5B9ull;
    uValue = (uValue ^ (uValue >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>(uValue ^ (uValue >> 31));
}

// ---------------------------------------------------------------------------------------------------------------
// The failures and the watchdog

struct Run {
    uint64_t uSeed = 0;
    int iThreads = 0;
    std::atomic<bool> bFailed = false;
    std::atomic<uint64_t> uProgress = 0;
    std::atomic<uint64_t> uCommands = 0;
    std::atomic<uint64_t> uSettles = 0;
    std::atomic<uint64_t> uCheckedWords = 0;
    std::string replay; // the command that runs the seed again
    std::mutex madeMutex;
    std::map<std::string_view, uint64_t> made; // the commands made, by kind
    std::mutex reportMutex;
    int iReported = 0;
};
// The state of the run is never destroyed: callbacks of the library may run while the process ends.
Run& g_run = *new Run;

void Fail(const std::string& text)
{
    {
        const std::lock_guard lock(g_run.reportMutex);
        // The first failures tell the story; a wrong word is often one of many.
        if (++g_run.iReported <= 40)
            std::fprintf(stderr, "FAILURE: %s\n", text.c_str());
    }
    g_run.bFailed = true;
}

constexpr int kMostThreads = 6;

struct Place {
    std::atomic<const char*> pszOperation = "start";
    std::atomic<uint64_t> uStep = 0;
    std::atomic<bool> bInEnqueue = false; // inside the call that enqueues a command
};
std::array<Place, kMostThreads>& g_places = *new std::array<Place, kMostThreads>;

// ---------------------------------------------------------------------------------------------------------------
// The checks that a run may leave out

enum class Check { CallbackStatus, StartAfterEnd, EnqueueReturns, Count };
constexpr std::array<std::string_view, size_t(Check::Count)> kCheckNames = {"callback-status", "start-after-end",
                                                                            "enqueue-returns"};
std::array<bool, size_t(Check::Count)>& g_skipped = *new std::array<bool, size_t(Check::Count)>{};

bool Checked(Check eCheck)
{
    return !g_skipped[size_t(eCheck)];
}

// Whether a failed check prints its epoch's commands.
bool g_bDump = false;

// ---------------------------------------------------------------------------------------------------------------
// The model of one epoch: the commands since the last settle point

constexpr int kMostCommands = 1024;
constexpr int kMostUserEvents = 64; // the bits of a mask
using Commands = std::bitset<kMostCommands>;

// What a command puts into the words that it writes.
enum class Source {
    Host,    // values of its own, from the host
    Copy,    // the words of a source, as the command sees them
    Stir,    // the word as the command sees it, times three plus a constant
    Unknown, // what an unmap writes back of a map that never ran
};

struct Command {
    int iId = 0;
    const char* pszName = "";
    int iQueue = -1; // -1 for a user event
    int iThread = 0;
    cl_event hEvent = nullptr;
    uint64_t uQueueSeq = 0; // its place in its queue, for flushes
    bool bProfiling = false;

    std::vector<int> waitList;  // the commands of its wait list
    std::vector<int> queueDeps; // what the queue's order and its barriers make it follow
    Commands observed;          // what its thread had seen end before it enqueued the command
    uint64_t uUserMask = 0;     // the user events that it may wait for, through the above
    // An access that spans a map and its unmap: the first and last command of the span.
    int iFirst = 0, iLast = 0;

    // Writes: global words with, per word, the value (Host), the source word (Copy) or nothing (Stir).
    Source eSource = Source::Host;
    std::vector<uint32_t> writes;
    std::vector<uint32_t> writeArgs;
    uint32_t uStir = 0;
    // Reads checked against the model: global words and what the command returned.
    std::vector<uint32_t> reads;
    std::vector<uint32_t> data;
    // The host memory of a write, which must stay as it is until the command ends.
    std::vector<uint32_t> host;

    // A blocking enqueue's answer.
    std::optional<cl_int> blockingResult;

    // What the command touches and writes, and the commands that surely end before it starts: those it follows
    // directly, and what those follow in turn when they cannot fail (a failed command may end before what it
    // follows). A map that writes writes its words, as the unmap then does. Guarded by the epoch's mutex until the
    // command is recorded, then constant.
    Granules touched, written;
    std::vector<uint32_t> mapped; // the words that a map gives the host
    Commands sure;
    bool bPending = false; // its enqueue has not returned yet
    bool bRefused = false; // the enqueue made no command

    // User events.
    int iUserBit = -1;
    bool bPrivate = false;
    std::atomic<bool> bClaimed = false;
    cl_int iSetStatus = CL_SUBMITTED;

    // The latest status that any thread has seen, under the mutex, across the query.
    std::mutex observeMutex;
    cl_int iSeen = CL_QUEUED;
};

struct Epoch {
    std::mutex mutex; // guards the list, never held across an enqueue
    std::vector<std::unique_ptr<Command>> commands;
    std::atomic<uint64_t> uSetUserEvents = 0;    // bits of the user events already set
    std::atomic<uint64_t> uFailedUserEvents = 0; // of those, the ones set to an error
    int iUserEvents = 0;
    // The content of each word at the start of the epoch, when known.
    std::vector<std::optional<uint32_t>> settled = std::vector<std::optional<uint32_t>>(kAllWords);
    uint32_t uNumber = 0;
};
Epoch& g_epoch = *new Epoch;

Command& CommandAt(int iId)
{
    const std::lock_guard lock(g_epoch.mutex);
    return *g_epoch.commands[size_t(iId)];
}

bool AllSet(uint64_t uMask)
{
    return (uMask & ~g_epoch.uSetUserEvents.load()) == 0;
}

// Whether everything of the mask has been set to CL_COMPLETE, so that nothing that follows only those may fail.
bool AllComplete(uint64_t uMask)
{
    return AllSet(uMask) && (uMask & g_epoch.uFailedUserEvents.load()) == 0;
}

// Queries the status and checks that it never moves back from what any thread saw before.
cl_int ObserveStatus(Command& command, const char* pszWhere)
{
    const std::lock_guard lock(command.observeMutex);
    cl_int iStatus = 0;
    if (const cl_int err =
            clGetEventInfo(command.hEvent, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof(iStatus), &iStatus, nullptr)) {
        Fail(std::string(pszWhere) + ": clGetEventInfo of " + command.pszName + " gave " + std::to_string(err));
        return command.iSeen;
    }
    const cl_int iSeen = command.iSeen;
    const bool bBack = iSeen < CL_COMPLETE    ? iStatus != iSeen
                       : iSeen == CL_COMPLETE ? iStatus != CL_COMPLETE
                                              : iStatus > iSeen;
    if (bBack || iStatus > CL_QUEUED)
        Fail(std::string(pszWhere) + ": the status of command " + std::to_string(command.iId) + " " + command.pszName +
             " went from " + std::to_string(iSeen) + " to " + std::to_string(iStatus));
    command.iSeen = iStatus;
    return iStatus;
}

// ---------------------------------------------------------------------------------------------------------------
// Callbacks

struct CallbackRecord {
    Command* psCommand = nullptr;
    int iCommand = 0;
    const char* pszName = "";
    cl_int iRegistered = 0;
    std::atomic<int> iCalls = 0;
    cl_int iGiven = 0;
    cl_int iQueried = 0;
};

struct Callbacks {
    std::mutex mutex; // guards the records and the count
    std::condition_variable called;
    std::deque<CallbackRecord> records; // of every epoch, since a late or second call may still come
    size_t uFirstOfEpoch = 0;
    size_t uCalled = 0;
};
Callbacks& g_callbacks = *new Callbacks;

void CL_CALLBACK OnStatus(cl_event, cl_int iStatus, void* pvRecord)
{
    auto& record = *static_cast<CallbackRecord*>(pvRecord);
    if (record.iCalls.fetch_add(1) != 0) {
        Fail("a callback for status " + std::to_string(record.iRegistered) + " of command " +
             std::to_string(record.iCommand) + " " + record.pszName + " ran again, with " + std::to_string(iStatus));
        return;
    }
    record.iGiven = iStatus;
    record.iQueried = ObserveStatus(*record.psCommand, "a callback");
    {
        const std::lock_guard lock(g_callbacks.mutex);
        ++g_callbacks.uCalled;
    }
    g_callbacks.called.notify_all();
}

void RegisterCallbacks(Command& command, std::mt19937_64& random)
{
    for (const cl_int iStatus : {CL_SUBMITTED, CL_RUNNING, CL_COMPLETE}) {
        if (random() % 3 == 0)
            continue;
        CallbackRecord* psRecord = nullptr;
        {
            const std::lock_guard lock(g_callbacks.mutex);
            psRecord = &g_callbacks.records.emplace_back();
        }
        psRecord->psCommand = &command;
        psRecord->iCommand = command.iId;
        psRecord->pszName = command.pszName;
        psRecord->iRegistered = iStatus;
        if (const cl_int err = clSetEventCallback(command.hEvent, iStatus, OnStatus, psRecord)) {
            Fail("clSetEventCallback gave " + std::to_string(err));
            const std::lock_guard lock(g_callbacks.mutex);
            ++g_callbacks.uCalled;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Queues and threads

struct Queue {
    cl_command_queue hQueue = nullptr;
    bool bOutOfOrder = false;
    bool bProfiling = false;
    // Held across every enqueue, finish and blocking call, so that the model knows the queue's order. A call under it
    // waits only for commands whose user events are all set, so it never waits for a thread that waits for the mutex.
    std::mutex mutex;
    int iLast = -1;
    int iLastBarrier = -1;
    std::vector<int> sinceBarrier;
    std::vector<int> commands; // of this epoch
    uint64_t uUserMask = 0;    // the user events that its commands follow
    std::atomic<uint64_t> uEnqueued = 0;
    std::atomic<uint64_t> uFlushed = 0;
};
constexpr int kSharedQueues = 2; // one in order, one out of order
std::vector<std::unique_ptr<Queue>>& g_queues = *new std::vector<std::unique_ptr<Queue>>;

cl_context g_hContext = nullptr;
cl_device_id g_hDevice = nullptr;
cl_program g_hProgram = nullptr;
cl_command_queue g_hCheckQueue = nullptr;

struct Operation;

struct Worker {
    int iIndex = 0;
    std::mt19937_64 random;
    cl_kernel hKernel = nullptr;
    Commands observed; // commands that this thread saw end in this epoch
    uint64_t uStep = 0;
    std::vector<int> userEvents; // made by this thread in this epoch
    const Operation* psOperation = nullptr;

    uint32_t Pick(uint32_t uCount) { return static_cast<uint32_t>(random() % uCount); }
    bool Chance(int iPercent) { return Pick(100) < uint32_t(iPercent); }
    Queue& PickQueue()
    {
        const uint32_t uChoice = Pick(4);
        return *g_queues[uChoice < 2 ? uChoice : size_t(kSharedQueues + 2 * iIndex) + uChoice - 2];
    }
};

std::string Where(const Worker& worker);

void FailStep(const Worker& worker, const std::string& text)
{
    Fail(Where(worker) + ": " + text);
}

// The thread saw the command end; when it completed, what it surely followed had ended too.
void Observe(Worker& worker, const Command& command, bool bCompleted)
{
    worker.observed.set(size_t(command.iId));
    if (bCompleted)
        worker.observed |= command.sure;
}

// Each event of another queue in a wait list must have been flushed, or nothing may ever submit it.
void FlushFor(int iQueue, const std::vector<int>& waitList)
{
    for (const int iWait : waitList) {
        const Command& awaited = CommandAt(iWait);
        if (awaited.iQueue < 0 || awaited.iQueue == iQueue)
            continue;
        Queue& queue = *g_queues[size_t(awaited.iQueue)];
        if (queue.uFlushed.load() > awaited.uQueueSeq)
            continue;
        const uint64_t uEnqueued = queue.uEnqueued.load();
        if (const cl_int err = clFlush(queue.hQueue))
            Fail("clFlush gave " + std::to_string(err));
        uint64_t uFlushed = queue.uFlushed.load();
        while (uFlushed < uEnqueued && !queue.uFlushed.compare_exchange_weak(uFlushed, uEnqueued)) {
        }
    }
}

// Up to three events of this epoch, of any thread and queue.
std::vector<int> PickWaitList(Worker& worker, bool bOnlySet)
{
    std::vector<int> waitList;
    const int iWanted = int(worker.Pick(4));
    const std::lock_guard lock(g_epoch.mutex);
    const int iCount = int(g_epoch.commands.size());
    for (int i = 0; i < 2 * iWanted && iCount > 0 && int(waitList.size()) < iWanted; ++i) {
        // Mostly recent ones.
        const int iBack = int(worker.Pick(uint32_t(std::min(iCount, worker.Chance(70) ? 8 : iCount))));
        const Command& candidate = *g_epoch.commands[size_t(iCount - 1 - iBack)];
        if (!candidate.hEvent || std::ranges::find(waitList, candidate.iId) != waitList.end())
            continue;
        // Another thread's private user event would never be set for it.
        if (candidate.bPrivate && candidate.iThread != worker.iIndex)
            continue;
        if (bOnlySet && !AllSet(candidate.uUserMask | (candidate.iUserBit >= 0 ? 1ull << candidate.iUserBit : 0)))
            continue;
        waitList.push_back(candidate.iId);
    }
    return waitList;
}

// A command about to be enqueued.
struct Plan {
    Queue* psQueue = nullptr;
    int iQueue = 0;
    std::vector<int> waitList;
    bool bEvent = true;
    bool bBlocking = false;
    bool bWaitsForAll = false; // a marker or barrier without a wait list on an out-of-order queue
    bool bBarrier = false;
    bool bNeedsSet = false; // the thread waits for the command right after, so it may follow only set user events
    std::optional<uint64_t> region; // the mapped region of a map or unmap, which others may not touch meanwhile
};

// What a blocking call may wait for: only set user events, through its wait list and its queue.
uint64_t UserMaskOf(const Plan& plan)
{
    uint64_t uMask = plan.psQueue->bOutOfOrder ? 0 : plan.psQueue->uUserMask;
    if (plan.psQueue->bOutOfOrder && plan.psQueue->iLastBarrier >= 0)
        uMask |= CommandAt(plan.psQueue->iLastBarrier).uUserMask;
    if (plan.bWaitsForAll)
        uMask |= plan.psQueue->uUserMask;
    for (const int iWait : plan.waitList) {
        const Command& awaited = CommandAt(iWait);
        uMask |= awaited.uUserMask | (awaited.iUserBit >= 0 ? 1ull << awaited.iUserBit : 0);
    }
    return uMask;
}

Plan MakePlan(Worker& worker, bool bMayBlock, bool bOnlySet = false)
{
    Plan plan;
    plan.bNeedsSet = bOnlySet;
    plan.psQueue = &worker.PickQueue();
    plan.iQueue =
        int(std::ranges::find_if(g_queues, [&](const auto& q) { return q.get() == plan.psQueue; }) - g_queues.begin());
    plan.waitList = PickWaitList(worker, bOnlySet);
    plan.bEvent = worker.Chance(90);
    plan.bBlocking = bMayBlock && worker.Chance(30);
    return plan;
}

// A region of words mapped until its unmap ends. A region mapped for writing may overlap no other mapped region.
struct MappedRegion {
    uint64_t uId;
    uint32_t uFirst, uEnd;
    bool bWrite;
    Command* psUnmap = nullptr;
};

struct MappedRegions {
    std::mutex mutex; // guards the list and the count; held across status queries only
    std::vector<MappedRegion> regions;
    uint64_t uMade = 0;
};
MappedRegions& g_mapped = *new MappedRegions;

Granules GranulesOf(uint32_t uFirst, uint32_t uEnd)
{
    Granules granules;
    for (uint32_t uGranule = uFirst / kGranuleWords; uGranule * kGranuleWords < uEnd; ++uGranule)
        granules.set(uGranule);
    return granules;
}

// Whether the granules meet a region mapped now, other than the one given. Under the regions' mutex.
bool MeetsMapped(const Granules& granules, std::optional<uint64_t> own)
{
    std::erase_if(g_mapped.regions, [](const MappedRegion& region) {
        return region.psUnmap && ObserveStatus(*region.psUnmap, "a look at the mapped regions") <= CL_COMPLETE;
    });
    return std::ranges::any_of(g_mapped.regions, [&](const MappedRegion& region) {
        return region.uId != own && (GranulesOf(region.uFirst, region.uEnd) & granules).any();
    });
}

// Answers the region's id, or none when it meets a region mapped now. While the region is mapped no other command
// touches its words: the host reads or writes them on its own, and two maps of one pointer, whose unmaps cannot be
// told apart, never meet.
std::optional<uint64_t> Reserve(uint32_t uFirst, uint32_t uEnd, bool bWrite)
{
    const std::lock_guard lock(g_mapped.mutex);
    if (MeetsMapped(GranulesOf(uFirst, uEnd), std::nullopt))
        return std::nullopt;
    g_mapped.regions.push_back(MappedRegion{++g_mapped.uMade, uFirst, uEnd, bWrite});
    return g_mapped.uMade;
}

// The region is free once the unmap has ended, or at once when nothing was mapped.
void Release(uint64_t uId, Command* psUnmap)
{
    const std::lock_guard lock(g_mapped.mutex);
    const auto found = std::ranges::find(g_mapped.regions, uId, &MappedRegion::uId);
    if (found == g_mapped.regions.end())
        return;
    if (psUnmap)
        found->psUnmap = psUnmap;
    else
        g_mapped.regions.erase(found);
}

using EnqueueCall = std::function<cl_int(cl_command_queue, cl_uint, const cl_event*, cl_event*, cl_bool)>;

// The words that the command touches and writes, by granules.
void FindAccess(Command& command)
{
    const auto add = [&](const std::vector<uint32_t>& words, bool bWrite) {
        for (const uint32_t uWord : words) {
            const auto image = std::ranges::find_if(g_objects, [&](const Object& o) {
                return o.eShape == Shape::Image && o.uBase <= uWord && uWord < o.uBase + o.uWords;
            });
            const Granules granules = image != g_objects.end() ? GranulesOf(image->uBase, image->uBase + image->uWords)
                                                               : GranulesOf(uWord, uWord + 1);
            command.touched |= granules;
            if (bWrite)
                command.written |= granules;
        }
    };
    add(command.writes, true);
    add(command.reads, false);
    if (command.eSource == Source::Copy)
        add(command.writeArgs, false);
    add(command.mapped, std::string_view(command.pszName) == "map-write");
}

// What the command follows in its queue: the last command of an in-order queue; on an out-of-order one the last
// barrier, and every command since the start of the epoch for a marker or barrier without a wait list.
std::vector<int> QueueDepsOf(const Plan& plan)
{
    const Queue& queue = *plan.psQueue;
    std::vector<int> deps;
    if (!queue.bOutOfOrder) {
        if (queue.iLast >= 0)
            deps.push_back(queue.iLast);
    } else {
        if (queue.iLastBarrier >= 0)
            deps.push_back(queue.iLastBarrier);
        if (plan.bWaitsForAll)
            deps.insert(deps.end(), queue.commands.begin(), queue.commands.end());
    }
    return deps;
}

// Under the epoch's mutex. A command that may still fail stands for nothing but itself.
bool MayFail(const Command& command)
{
    return command.bRefused || !AllComplete(command.uUserMask | (command.iUserBit >= 0 ? 1ull << command.iUserBit : 0));
}

void AddSure(Commands& sure, const Command& dep)
{
    sure.set(size_t(dep.iId));
    if (!MayFail(dep))
        sure |= dep.sure;
}

// Orders the command after every command of the epoch that touches a granule that either writes, by its wait list,
// unless it follows it surely already; two commands that the device ran together would race on the memory. Places
// the command in the epoch's list, pending, so that a thread that enqueues a command that meets it meanwhile leaves
// its own out. Answers false, placing nothing, when a command that it meets has no event to wait for, its enqueue has
// not returned yet, or it meets a mapped region.
bool PlaceOrdered(Worker& worker, Plan& plan, const std::vector<int>& queueDeps, std::unique_ptr<Command>& psCommand)
{
    Command& command = *psCommand;
    FindAccess(command);
    const std::lock_guard lock(g_epoch.mutex);
    if (g_epoch.commands.size() == kMostCommands)
        return false;
    {
        const std::lock_guard mappedLock(g_mapped.mutex);
        if (MeetsMapped(command.touched, plan.region))
            return false;
    }
    Commands sure = worker.observed;
    for (const std::vector<int>* psDeps : {&std::as_const(plan.waitList), &queueDeps})
        for (const int iDep : *psDeps)
            AddSure(sure, *g_epoch.commands[size_t(iDep)]);
    for (auto it = g_epoch.commands.rbegin(); it != g_epoch.commands.rend(); ++it) {
        const Command& other = **it;
        const bool bMeets = ((other.written & command.touched) | (other.touched & command.written)).any();
        if (!bMeets || sure.test(size_t(other.iId)))
            continue;
        if (other.bPending || !other.hEvent)
            return false;
        plan.waitList.push_back(other.iId);
        AddSure(sure, other);
    }
    command.iId = int(g_epoch.commands.size());
    command.iFirst = command.iLast = command.iId;
    command.sure = sure;
    command.bPending = true;
    g_epoch.commands.push_back(std::move(psCommand));
    return true;
}

// Enqueues the command under its queue's mutex, records it and registers its callbacks. Answers the recorded command,
// or null when the call refused or the plan cannot run now.
// The refusals are answers that the call may give besides CL_SUCCESS, and that leave no command.
Command* Enqueue(Worker& worker, Plan& plan, std::unique_ptr<Command> psCommand, const EnqueueCall& call,
                 std::initializer_list<cl_int> refusals = {})
{
    Queue& queue = *plan.psQueue;
    std::unique_lock queueLock(queue.mutex);
    const std::vector<int> queueDeps = QueueDepsOf(plan);
    Command& command = *psCommand;
    if (!PlaceOrdered(worker, plan, queueDeps, psCommand))
        return nullptr;
    // A command that the enqueue did not make stays in the list, touching nothing.
    const auto refused = [&] {
        const std::lock_guard lock(g_epoch.mutex);
        command.bPending = false;
        command.bRefused = true;
        command.touched.reset();
        command.written.reset();
        command.writes.clear();
        command.reads.clear();
        return nullptr;
    };
    FlushFor(plan.iQueue, plan.waitList);
    uint64_t uMask = UserMaskOf(plan);
    const bool bSet = AllSet(uMask);
    if (plan.bNeedsSet && !AllComplete(uMask))
        return refused();
    if (!bSet)
        plan.bBlocking = false;
    // The event tells whether a blocking call that failed made a command.
    plan.bEvent = plan.bEvent || plan.bBlocking;
    // Where a launch's enqueue on a profiling queue waits for its command, a user event not yet set would hang it,
    // and the enqueue answers as a blocking one.
    if (!Checked(Check::EnqueueReturns) && std::string_view(command.pszName) == "kernel" && plan.bEvent &&
        queue.bProfiling) {
        if (!bSet)
            return refused();
        plan.bBlocking = true;
    }

    std::vector<cl_event> events;
    for (const int iWait : plan.waitList)
        events.push_back(CommandAt(iWait).hEvent);
    cl_event hEvent = nullptr;
    Place& place = g_places[size_t(worker.iIndex)];
    place.bInEnqueue = true;
    const cl_int err = call(queue.hQueue, cl_uint(events.size()), events.empty() ? nullptr : events.data(),
                            plan.bEvent ? &hEvent : nullptr, plan.bBlocking ? CL_TRUE : CL_FALSE);
    place.bInEnqueue = false;
    // The library refuses a command whose wait list holds an event that has failed already.
    if (err == CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST && !hEvent) {
        if (std::ranges::none_of(plan.waitList, [](int i) { return ObserveStatus(CommandAt(i), "a refusal") < 0; }))
            FailStep(worker, "the enqueue gave " + std::to_string(err) + " with no failed event in its wait list");
        return refused();
    }
    // Only a blocking call answers for its command's end; one that does otherwise has waited for it.
    if (err == CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST && !plan.bBlocking) {
        FailStep(worker, "the enqueue waited for its command, which failed, and gave " + std::to_string(err) +
                             " with its event");
        clReleaseEvent(hEvent);
        return refused();
    }
    if (err != CL_SUCCESS && !(plan.bBlocking && err == CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST)) {
        if (std::ranges::find(refusals, err) == refusals.end())
            FailStep(worker, std::string("the enqueue gave ") + std::to_string(err));
        if (hEvent)
            clReleaseEvent(hEvent);
        return refused();
    }
    if (plan.bEvent && !hEvent) {
        FailStep(worker, "the enqueue returned no event");
        plan.bEvent = false;
    }

    {
        const std::lock_guard lock(g_epoch.mutex);
        command.iQueue = plan.iQueue;
        command.iThread = worker.iIndex;
        command.hEvent = hEvent;
        command.bProfiling = queue.bProfiling;
        command.uQueueSeq = queue.uEnqueued.fetch_add(1);
        command.waitList = plan.waitList;
        if (plan.bBlocking)
            command.blockingResult = err;
        command.queueDeps = queueDeps;
        command.observed = worker.observed;
        uMask = 0;
        for (const std::vector<int>* psDeps : {&command.waitList, &command.queueDeps}) {
            for (const int iDep : *psDeps) {
                const Command& dep = *g_epoch.commands[size_t(iDep)];
                uMask |= dep.uUserMask | (dep.iUserBit >= 0 ? 1ull << dep.iUserBit : 0);
            }
        }
        command.uUserMask = uMask;
        command.bPending = false;
    }
    queue.iLast = command.iId;
    queue.commands.push_back(command.iId);
    queue.uUserMask |= uMask;
    if (plan.bBarrier) {
        queue.iLastBarrier = command.iId;
        queue.sinceBarrier.clear();
    } else {
        queue.sinceBarrier.push_back(command.iId);
    }
    if (plan.bBlocking)
        queue.uFlushed = std::max(queue.uFlushed.load(), queue.uEnqueued.load());
    queueLock.unlock();
    g_run.uCommands.fetch_add(1);
    {
        const std::lock_guard lock(g_run.madeMutex);
        ++g_run.made[command.pszName];
    }

    if (plan.bBlocking && err == CL_SUCCESS)
        Observe(worker, command, true);
    if (command.hEvent) {
        // With a user event in its wait list that only this thread sets, the command cannot have completed. (A
        // failure of something else that it waits for may end it early; and what follows a failure in a queue need
        // not wait for what the failed command waits for.)
        const bool bWaitsForOwnUnset = std::ranges::any_of(command.waitList, [&](int iWait) {
            const Command& awaited = CommandAt(iWait);
            return awaited.bPrivate && awaited.iThread == worker.iIndex && !awaited.bClaimed;
        });
        if (bWaitsForOwnUnset && ObserveStatus(command, "after the enqueue") == CL_COMPLETE)
            FailStep(worker, "the command completed before the user event that it waits for was set");
        if (worker.Chance(50))
            RegisterCallbacks(command, worker.random);
    }
    return &command;
}

std::unique_ptr<Command> NewCommand(const char* pszName)
{
    auto psCommand = std::make_unique<Command>();
    psCommand->pszName = pszName;
    return psCommand;
}

// ---------------------------------------------------------------------------------------------------------------
// The operations

struct Range {
    uint32_t uStart; // in words, within the object
    uint32_t uCount;
};

// Mostly short ranges, now and then the whole object.
Range PickRange(Worker& worker, uint32_t uWords, uint32_t uUnit = 1)
{
    const uint32_t uUnits = uWords / uUnit;
    const uint32_t uCount = 1 + worker.Pick(worker.Chance(20) ? uUnits : std::min(uUnits, 32u));
    return {uUnit * worker.Pick(uUnits - uCount + 1), uUnit * uCount};
}

const Object& PickBuffer(Worker& worker)
{
    return g_objects[worker.Pick(kBuffers)];
}

const Object& PickImage(Worker& worker)
{
    return g_objects[kImageA + worker.Pick(2)];
}

// A rectangle of pixels of an image, or of words of a buffer taken as rows of kRowWords.
struct Rect {
    uint32_t uX, uY, uWidth, uHeight;
};

Rect PickRect(Worker& worker, uint32_t uWidth, uint32_t uHeight)
{
    const uint32_t uW = 1 + worker.Pick(uWidth), uH = 1 + worker.Pick(uHeight);
    return {worker.Pick(uWidth - uW + 1), worker.Pick(uHeight - uH + 1), uW, uH};
}

Rect Moved(Worker& worker, Rect rect, uint32_t uWidth, uint32_t uHeight)
{
    rect.uX = worker.Pick(uWidth - rect.uWidth + 1);
    rect.uY = worker.Pick(uHeight - rect.uHeight + 1);
    return rect;
}

std::vector<uint32_t> WordsOf(const Object& object, Range range)
{
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < range.uCount; ++i)
        words.push_back(object.uBase + range.uStart + i);
    return words;
}

// Row by row; an image's words are its pixels' channels.
std::vector<uint32_t> WordsOf(const Object& object, Rect rect)
{
    const uint32_t uRowWords = object.eShape == Shape::Image ? kImageSide * kPixelWords : kRowWords;
    const uint32_t uUnit = object.eShape == Shape::Image ? kPixelWords : 1;
    std::vector<uint32_t> words;
    for (uint32_t y = rect.uY; y < rect.uY + rect.uHeight; ++y)
        for (uint32_t x = rect.uX * uUnit; x < (rect.uX + rect.uWidth) * uUnit; ++x)
            words.push_back(object.uBase + y * uRowWords + x);
    return words;
}

bool Intersect(std::vector<uint32_t> a, std::vector<uint32_t> b)
{
    std::ranges::sort(a);
    std::ranges::sort(b);
    std::vector<uint32_t> both;
    std::ranges::set_intersection(a, b, std::back_inserter(both));
    return !both.empty();
}

// Copies between different objects that share the parent's storage may be refused when the objects overlap.
std::initializer_list<cl_int> CopyRefusals(const Object& source, const Object& dest)
{
    static constexpr std::initializer_list<cl_int> kOverlap = {CL_MEM_COPY_OVERLAP};
    return &source != &dest && source.bOfParent && dest.bOfParent && Overlap(source, dest)
               ? kOverlap
               : std::initializer_list<cl_int>{};
}

void FillHost(Worker& worker, Command& command, std::vector<uint32_t> words)
{
    command.writes = std::move(words);
    for (size_t i = 0; i < command.writes.size(); ++i)
        command.host.push_back(uint32_t(worker.random()));
    command.writeArgs = command.host;
}

constexpr size_t kOrigin0[3] = {0, 0, 0};

std::array<size_t, 3> Origin(Rect rect)
{
    return {rect.uX, rect.uY, 0};
}

std::array<size_t, 3> Region(Rect rect)
{
    return {rect.uWidth, rect.uHeight, 1};
}

bool WriteBuffer(Worker& worker)
{
    const Object& object = PickBuffer(worker);
    const Range range = PickRange(worker, object.uWords);
    Plan plan = MakePlan(worker, true);
    auto psCommand = NewCommand("write-buffer");
    Command* const p = psCommand.get();
    FillHost(worker, *p, WordsOf(object, range));
    Enqueue(worker, plan, std::move(psCommand),
            [&](cl_command_queue q, cl_uint n, const cl_event* w, cl_event* e, cl_bool b) {
                return clEnqueueWriteBuffer(q, object.hMem, b, range.uStart * kWordBytes, range.uCount * kWordBytes,
                                            p->host.data(), n, w, e);
            });
    return true;
}

bool ReadBuffer(Worker& worker)
{
    const Object& object = PickBuffer(worker);
    const Range range = PickRange(worker, object.uWords);
    Plan plan = MakePlan(worker, true);
    auto psCommand = NewCommand("read-buffer");
    Command* const p = psCommand.get();
    p->reads = WordsOf(object, range);
    p->data.resize(range.uCount);
    Enqueue(worker, plan, std::move(psCommand),
            [&](cl_command_queue q, cl_uint n, const cl_event* w, cl_event* e, cl_bool b) {
                return clEnqueueReadBuffer(q, object.hMem, b, range.uStart * kWordBytes, range.uCount * kWordBytes,
                                           p->data.data(), n, w, e);
            });
    return true;
}

bool CopyBuffer(Worker& worker)
{
    const Object& source = PickBuffer(worker);
    const Object& dest = PickBuffer(worker);
    const Range from = PickRange(worker, std::min(source.uWords, dest.uWords));
    const Range to = {worker.Pick(dest.uWords - from.uCount + 1), from.uCount};
    const std::vector<uint32_t> sources = WordsOf(source, from);
    std::vector<uint32_t> dests = WordsOf(dest, to);
    if (Intersect(sources, dests))
        return true;
    Plan plan = MakePlan(worker, false);
    auto psCommand = NewCommand("copy-buffer");
    psCommand->eSource = Source::Copy;
    psCommand->writes = std::move(dests);
    psCommand->writeArgs = sources;
    Enqueue(
        worker, plan, std::move(psCommand),
        [&](cl_command_queue q, cl_uint n, const cl_event* w, cl_event* e, cl_bool) {
            return clEnqueueCopyBuffer(q, source.hMem, dest.hMem, from.uStart * kWordBytes, to.uStart * kWordBytes,
                                       from.uCount * kWordBytes, n, w, e);
        },
        CopyRefusals(source, dest));
    return true;
}

bool CopyBufferRect(Worker& worker)
{
    const Object& source = PickBuffer(worker);
    const Object& dest = PickBuffer(worker);
    const uint32_t uRows = std::min(source.uWords, dest.uWords) / kRowWords;
    const Rect from = PickRect(worker, kRowWords, uRows);
    const Rect to = Moved(worker, from, kRowWords, dest.uWords / kRowWords);
    const std::vector<uint32_t> sources = WordsOf(source, from);
    std::vector<uint32_t> dests = WordsOf(dest, to);
    if (Intersect(sources, dests))
        return true;
    Plan plan = MakePlan(worker, false);
    auto psCommand = NewCommand("copy-buffer-rect");
    psCommand->eSource = Source::Copy;
    psCommand->writes = std::move(dests);
    psCommand->writeArgs = sources;
    constexpr size_t kPitch = kRowWords * kWordBytes;
    Enqueue(
        worker, plan, std::move(psCommand),
        [&](cl_command_queue q, cl_uint n, const cl_event* w, cl_event* e, cl_bool) {
            const size_t auFrom[3] = {from.uX * kWordBytes, from.uY, 0};
            const size_t auTo[3] = {to.uX * kWordBytes, to.uY, 0};
            const size_t auRegion[3] = {from.uWidth * kWordBytes, from.uHeight, 1};
            return clEnqueueCopyBufferRect(q, source.hMem, dest.hMem, auFrom, auTo, auRegion, kPitch, 0, kPitch, 0, n,
                                           w, e);
        },
        CopyRefusals(source, dest));
    return true;
}

bool FillBuffer(Worker& worker)
{
    const Object& object = PickBuffer(worker);
    const uint32_t uPatternWords = 1u << worker.Pick(3);
    const Range range = PickRange(worker, object.uWords, uPatternWords);
    std::vector<uint32_t> pattern(uPatternWords);
    for (uint32_t& uWord : pattern)
        uWord = uint32_t(worker.random());
    Plan plan = MakePlan(worker, false);
    auto psCommand = NewCommand("fill-buffer");
    psCommand->writes = WordsOf(object, range);
    for (uint32_t i = 0; i < range.uCount; ++i)
        psCommand->writeArgs.push_back(pattern[i % uPatternWords]);
    Enqueue(worker, plan, std::move(psCommand),
            [&](cl_command_queue q, cl_uint n, const cl_event* w, cl_event* e, cl_bool) {
                return clEnqueueFillBuffer(q, object.hMem, pattern.data(), uPatternWords * kWordBytes,
                                           range.uStart * kWordBytes, range.uCount * kWordBytes, n, w, e);
            });
    return true;
}

bool Stir(Worker& worker)
{
    const Object& object = PickBuffer(worker);
    const Range range = PickRange(worker, object.uWords);
    const cl_uint uConstant = cl_uint(worker.random());
    Plan plan = MakePlan(worker, false);
    auto psCommand = NewCommand("kernel");
    psCommand->eSource = Source::Stir;
    psCommand->uStir = uConstant;
    psCommand->writes = WordsOf(object, range);
    if (clSetKernelArg(worker.hKernel, 0, sizeof(cl_mem), &object.hMem) ||
        clSetKernelArg(worker.hKernel, 1, sizeof(cl_uint), &uConstant)) {
        FailStep(worker, "clSetKernelArg failed");
        return true;
    }
    Enqueue(worker, plan, std::move(psCommand),
            [&](cl_command_queue q, cl_uint n, const cl_event* w, cl_event* e, cl_bool) {
                const size_t uOffset = range.uStart, uSize = range.uCount;
                return clEnqueueNDRangeKernel(q, worker.hKernel, 1, &uOffset, &uSize, nullptr, n, w, e);
            });
    return true;
}

// Waits for a command that the thread has just enqueued without blocking, when the plan needs it at once.
bool WaitFor(Worker& worker, Command& command)
{
    if (!command.hEvent)
        return false;
    const cl_int err = clWaitForEvents(1, &command.hEvent);
    const cl_int iStatus = ObserveStatus(command, "after clWaitForEvents");
    if (err == CL_SUCCESS ? iStatus != CL_COMPLETE
                          : err != CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST || iStatus >= 0)
        FailStep(worker,
                 "clWaitForEvents gave " + std::to_string(err) + " for an event of status " + std::to_string(iStatus));
    Observe(worker, command, err == CL_SUCCESS && iStatus == CL_COMPLETE);
    return err == CL_SUCCESS;
}

// Maps, reads or writes the mapped words on the host, and unmaps. What the host reads or writes is placed anywhere
// between the map and the unmap. A map that was enqueued is always unmapped, also when its command failed: the
// pointer stays mapped until then, and the unmap of a write map writes back the words, which then hold what the map
// left there.
bool MapBuffer(Worker& worker, bool bWrite)
{
    const Object& object = PickBuffer(worker);
    const Range range = PickRange(worker, object.uWords);
    const uint32_t uFirst = object.uBase + range.uStart;
    const std::optional<uint64_t> region = Reserve(uFirst, uFirst + range.uCount, bWrite);
    if (!region)
        return true;
    Plan plan = MakePlan(worker, true, true);
    plan.region = region;
    if (!worker.Chance(70))
        plan.bBlocking = false;
    plan.bEvent = plan.bEvent || !plan.bBlocking;
    auto psMap = NewCommand(bWrite ? "map-write" : "map-read");
    Command* const psMapped = psMap.get();
    psMapped->mapped = WordsOf(object, range);
    if (!bWrite)
        psMapped->reads = psMapped->mapped;
    const cl_map_flags uFlags = !bWrite             ? CL_MAP_READ
                                : worker.Chance(50) ? CL_MAP_WRITE
                                                    : CL_MAP_WRITE_INVALIDATE_REGION;
    void* pvMapped = nullptr;
    Command* psMapRecord = Enqueue(
        worker, plan, std::move(psMap), [&](cl_command_queue q, cl_uint n, const cl_event* w, cl_event* e, cl_bool b) {
            cl_int err = CL_SUCCESS;
            pvMapped = clEnqueueMapBuffer(q, object.hMem, b, uFlags, range.uStart * kWordBytes,
                                          range.uCount * kWordBytes, n, w, e, &err);
            return err;
        });
    // A blocking map that failed maps nothing.
    if (!psMapRecord || (psMapRecord->blockingResult && *psMapRecord->blockingResult != CL_SUCCESS) || !pvMapped) {
        if (psMapRecord && !psMapRecord->blockingResult)
            FailStep(worker, "the map returned no pointer");
        Release(*region, nullptr);
        return true;
    }
    const bool bMapped = psMapRecord->blockingResult || WaitFor(worker, *psMapRecord);
    auto* puMapped = static_cast<uint32_t*>(pvMapped);
    Command written;
    if (bWrite && bMapped) {
        FillHost(worker, written, WordsOf(object, range));
        std::memcpy(puMapped, written.host.data(), range.uCount * kWordBytes);
    } else if (bWrite) {
        written.eSource = Source::Unknown;
        written.writes = WordsOf(object, range);
    } else if (bMapped) {
        psMapRecord->data.assign(puMapped, puMapped + range.uCount);
    }
    const auto newUnmap = [&] {
        auto psUnmap = NewCommand("unmap");
        psUnmap->eSource = written.eSource;
        psUnmap->writes = written.writes;
        psUnmap->writeArgs = written.writeArgs;
        return psUnmap;
    };
    Plan unmapPlan = MakePlan(worker, false);
    unmapPlan.psQueue = g_queues[size_t(psMapRecord->iQueue)].get();
    unmapPlan.iQueue = psMapRecord->iQueue;
    unmapPlan.bEvent = true;
    unmapPlan.region = region;
    const auto unmap = [&](cl_command_queue q, cl_uint n, const cl_event* w, cl_event* e, cl_bool) {
        return clEnqueueUnmapMemObject(q, object.hMem, pvMapped, n, w, e);
    };
    Command* psUnmapRecord = Enqueue(worker, unmapPlan, newUnmap(), unmap);
    // An unmap refused for an event of its wait list that failed leaves the pointer mapped; it goes again without.
    if (!psUnmapRecord && !unmapPlan.waitList.empty()) {
        unmapPlan.waitList.clear();
        psUnmapRecord = Enqueue(worker, unmapPlan, newUnmap(), unmap);
    }
    if (psUnmapRecord) {
        psUnmapRecord->iFirst = psMapRecord->iId;
        psMapRecord->iLast = psUnmapRecord->iId;
    }
    Release(*region, psUnmapRecord);
    return true;
}

bool WriteImage(Worker& worker)
{
    const Object& image = PickImage(worker);
    const Rect rect = PickRect(worker, kImageSide, kImageSide);
    Plan plan = MakePlan(worker, true);
    auto psCommand = NewCommand("write-image");
    Command* const p = psCommand.get();
    FillHost(worker, *p, WordsOf(image, rect));
    Enqueue(worker, plan, std::move(psCommand),
            [&](cl_command_queue q, cl_uint n, const cl_event* w, cl_event* e, cl_bool b) {
                return clEnqueueWriteImage(q, image.hMem, b, Origin(rect).data(), Region(rect).data(),
                                           rect.uWidth * kPixelWords * kWordBytes, 0, p->host.data(), n, w, e);
            });
    return true;
}

bool ReadImage(Worker& worker)
{
    const Object& image = PickImage(worker);
    const Rect rect = PickRect(worker, kImageSide, kImageSide);
    Plan plan = MakePlan(worker, true);
    auto psCommand = NewCommand("read-image");
    Command* const p = psCommand.get();
    p->reads = WordsOf(image, rect);
    p->data.resize(p->reads.size());
    Enqueue(worker, plan, std::move(psCommand),
            [&](cl_command_queue q, cl_uint n, const cl_event* w, cl_event* e, cl_bool b) {
                return clEnqueueReadImage(q, image.hMem, b, Origin(rect).data(), Region(rect).data(),
                                          rect.uWidth * kPixelWords * kWordBytes, 0, p->data.data(), n, w, e);
            });
    return true;
}

bool CopyImage(Worker& worker)
{
    const Object& source = PickImage(worker);
    const Object& dest = PickImage(worker);
    const Rect from = PickRect(worker, kImageSide, kImageSide);
    const Rect to = Moved(worker, from, kImageSide, kImageSide);
    const std::vector<uint32_t> sources = WordsOf(source, from);
    std::vector<uint32_t> dests = WordsOf(dest, to);
    if (Intersect(sources, dests))
        return true;
    Plan plan = MakePlan(worker, false);
    auto psCommand = NewCommand("copy-image");
    psCommand->eSource = Source::Copy;
    psCommand->writes = std::move(dests);
    psCommand->writeArgs = sources;
    Enqueue(worker, plan, std::move(psCommand),
            [&](cl_command_queue q, cl_uint n, const cl_event* w, cl_event* e, cl_bool) {
                return clEnqueueCopyImage(q, source.hMem, dest.hMem, Origin(from).data(), Origin(to).data(),
                                          Region(from).data(), n, w, e);
            });
    return true;
}

// The buffer's words hold the rectangle's pixels row after row.
bool CopyBetweenBufferAndImage(Worker& worker, bool bToImage)
{
    const Object& buffer = PickBuffer(worker);
    const Object& image = PickImage(worker);
    const Rect rect = PickRect(worker, kImageSide, kImageSide);
    const uint32_t uWords = rect.uWidth * rect.uHeight * kPixelWords;
    const Range range = {worker.Pick(buffer.uWords - uWords + 1), uWords};
    Plan plan = MakePlan(worker, false);
    auto psCommand = NewCommand(bToImage ? "buffer-to-image" : "image-to-buffer");
    psCommand->eSource = Source::Copy;
    psCommand->writes = bToImage ? WordsOf(image, rect) : WordsOf(buffer, range);
    psCommand->writeArgs = bToImage ? WordsOf(buffer, range) : WordsOf(image, rect);
    Enqueue(worker, plan, std::move(psCommand),
            [&](cl_command_queue q, cl_uint n, const cl_event* w, cl_event* e, cl_bool) {
                const size_t uOffset = range.uStart * kWordBytes;
                return bToImage ? clEnqueueCopyBufferToImage(q, buffer.hMem, image.hMem, uOffset, Origin(rect).data(),
                                                             Region(rect).data(), n, w, e)
                                : clEnqueueCopyImageToBuffer(q, image.hMem, buffer.hMem, Origin(rect).data(),
                                                             Region(rect).data(), uOffset, n, w, e);
            });
    return true;
}

bool MarkerOrBarrier(Worker& worker, bool bBarrier)
{
    Plan plan = MakePlan(worker, false);
    if (worker.Chance(40))
        plan.waitList.clear();
    plan.bBarrier = bBarrier;
    plan.bWaitsForAll = plan.psQueue->bOutOfOrder && plan.waitList.empty();
    Enqueue(worker, plan, NewCommand(bBarrier ? "barrier" : "marker"),
            [&](cl_command_queue q, cl_uint n, const cl_event* w, cl_event* e, cl_bool) {
                return bBarrier ? clEnqueueBarrierWithWaitList(q, n, w, e) : clEnqueueMarkerWithWaitList(q, n, w, e);
            });
    return true;
}

bool CreateUserEvent(Worker& worker)
{
    auto psCommand = NewCommand("user-event");
    {
        const std::lock_guard lock(g_epoch.mutex);
        if (g_epoch.iUserEvents == kMostUserEvents || g_epoch.commands.size() == kMostCommands)
            return true;
    }
    cl_int err = CL_SUCCESS;
    psCommand->hEvent = clCreateUserEvent(g_hContext, &err);
    if (err != CL_SUCCESS) {
        FailStep(worker, "clCreateUserEvent gave " + std::to_string(err));
        return true;
    }
    psCommand->iThread = worker.iIndex;
    psCommand->bPrivate = worker.Chance(30);
    psCommand->iSeen = CL_SUBMITTED;
    Command& command = *psCommand;
    {
        const std::lock_guard lock(g_epoch.mutex);
        command.iId = int(g_epoch.commands.size());
        command.iFirst = command.iLast = command.iId;
        command.iUserBit = g_epoch.iUserEvents++;
        g_epoch.commands.push_back(std::move(psCommand));
    }
    worker.userEvents.push_back(command.iId);
    if (worker.Chance(50))
        RegisterCallbacks(command, worker.random);
    return true;
}

void SetUserEvent(Worker& worker, Command& user, cl_int iStatus)
{
    user.iSetStatus = iStatus;
    if (const cl_int err = clSetUserEventStatus(user.hEvent, iStatus))
        FailStep(worker, "clSetUserEventStatus gave " + std::to_string(err));
    if (iStatus < 0)
        g_epoch.uFailedUserEvents.fetch_or(1ull << user.iUserBit);
    g_epoch.uSetUserEvents.fetch_or(1ull << user.iUserBit);
}

cl_int PickUserStatus(Worker& worker)
{
    return worker.Chance(20) ? -1 - cl_int(worker.Pick(1000)) : CL_COMPLETE;
}

// One of the thread's own user events, or one that any thread may set.
bool SetAnyUserEvent(Worker& worker)
{
    std::vector<Command*> candidates;
    {
        const std::lock_guard lock(g_epoch.mutex);
        for (const auto& psCommand : g_epoch.commands) {
            if (psCommand->iUserBit >= 0 && !psCommand->bClaimed &&
                (!psCommand->bPrivate || psCommand->iThread == worker.iIndex))
                candidates.push_back(psCommand.get());
        }
    }
    if (candidates.empty())
        return true;
    Command& user = *candidates[worker.Pick(uint32_t(candidates.size()))];
    if (!user.bClaimed.exchange(true))
        SetUserEvent(worker, user, PickUserStatus(worker));
    return true;
}

void NoteFlushed(Queue& queue, uint64_t uEnqueued)
{
    uint64_t uFlushed = queue.uFlushed.load();
    while (uFlushed < uEnqueued && !queue.uFlushed.compare_exchange_weak(uFlushed, uEnqueued)) {
    }
}

bool Flush(Worker& worker)
{
    Queue& queue = worker.PickQueue();
    const uint64_t uEnqueued = queue.uEnqueued.load();
    if (const cl_int err = clFlush(queue.hQueue))
        FailStep(worker, "clFlush gave " + std::to_string(err));
    NoteFlushed(queue, uEnqueued);
    return true;
}

bool Finish(Worker& worker)
{
    Queue& queue = worker.PickQueue();
    const std::lock_guard lock(queue.mutex);
    if (!AllSet(queue.uUserMask))
        return true;
    if (const cl_int err = clFinish(queue.hQueue))
        FailStep(worker, "clFinish gave " + std::to_string(err));
    NoteFlushed(queue, queue.uEnqueued.load());
    for (const int iCommand : queue.commands)
        Observe(worker, CommandAt(iCommand), false);
    return true;
}

bool WaitForEvents(Worker& worker)
{
    const std::vector<int> waitList = PickWaitList(worker, true);
    if (waitList.empty())
        return true;
    std::vector<cl_event> events;
    for (const int iWait : waitList)
        events.push_back(CommandAt(iWait).hEvent);
    const cl_int err = clWaitForEvents(cl_uint(events.size()), events.data());
    bool bAnyFailed = false;
    for (const int iWait : waitList) {
        Command& command = CommandAt(iWait);
        const cl_int iStatus = ObserveStatus(command, "after clWaitForEvents");
        bAnyFailed = bAnyFailed || iStatus < CL_COMPLETE;
        if (iStatus > CL_COMPLETE && err == CL_SUCCESS)
            FailStep(worker, "clWaitForEvents returned before command " + std::to_string(iWait) + " ended");
        if (iStatus <= CL_COMPLETE)
            Observe(worker, command, iStatus == CL_COMPLETE);
    }
    if (err != (bAnyFailed ? CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST : CL_SUCCESS))
        FailStep(worker, "clWaitForEvents gave " + std::to_string(err));
    return true;
}

bool Poll(Worker& worker)
{
    std::vector<Command*> polled;
    {
        const std::lock_guard lock(g_epoch.mutex);
        const uint32_t uCount = uint32_t(g_epoch.commands.size());
        for (uint32_t i = 0; i < 4 && uCount; ++i) {
            Command* psCommand = g_epoch.commands[worker.Pick(uCount)].get();
            if (psCommand->hEvent)
                polled.push_back(psCommand);
        }
    }
    for (Command* psCommand : polled) {
        if (const cl_int iStatus = ObserveStatus(*psCommand, "a poll"); iStatus <= CL_COMPLETE)
            Observe(worker, *psCommand, iStatus == CL_COMPLETE);
    }
    return true;
}

struct Operation {
    const char* pszName;
    int iWeight;
    std::function<bool(Worker&)> run;
};

const std::vector<Operation>& Operations()
{
    static const std::vector<Operation>& operations = *new std::vector<Operation>{
        {"write-buffer", 8, WriteBuffer},
        {"read-buffer", 8, ReadBuffer},
        {"copy-buffer", 5, CopyBuffer},
        {"copy-buffer-rect", 4, CopyBufferRect},
        {"fill-buffer", 4, FillBuffer},
        {"map-read", 3, [](Worker& w) { return MapBuffer(w, false); }},
        {"map-write", 3, [](Worker& w) { return MapBuffer(w, true); }},
        {"kernel", 8, Stir},
        {"write-image", 4, WriteImage},
        {"read-image", 4, ReadImage},
        {"copy-image", 3, CopyImage},
        {"buffer-to-image", 3, [](Worker& w) { return CopyBetweenBufferAndImage(w, true); }},
        {"image-to-buffer", 3, [](Worker& w) { return CopyBetweenBufferAndImage(w, false); }},
        {"marker", 3, [](Worker& w) { return MarkerOrBarrier(w, false); }},
        {"barrier", 3, [](Worker& w) { return MarkerOrBarrier(w, true); }},
        {"user-event", 4, CreateUserEvent},
        {"set-user-event", 5, SetAnyUserEvent},
        {"flush", 2, Flush},
        {"finish", 2, Finish},
        {"wait-for-events", 3, WaitForEvents},
        {"poll", 3, Poll},
    };
    return operations;
}

std::string Where(const Worker& worker)
{
    return "thread " + std::to_string(worker.iIndex) + " step " + std::to_string(worker.uStep) + " " +
           (worker.psOperation ? worker.psOperation->pszName : "settle");
}

// ---------------------------------------------------------------------------------------------------------------
// The checks of an epoch, made by one thread while the others wait

enum class Ran { No, Yes, Unknown };

class EpochCheck {
public:
    EpochCheck() : m_commands(g_epoch.commands), m_ran(m_commands.size(), Ran::Unknown), m_writers(kAllWords) {}

    void Run()
    {
        FindFinalStatuses();
        FindAncestors();
        CheckCallbacks();
        CheckProfiling();
        for (const auto& psCommand : m_commands) {
            // An unmap that failed may have written back part of the words; that its command did not run is enough
            // for the rest of the commands.
            if (m_ran[size_t(psCommand->iId)] != Ran::No || psCommand->eSource == Source::Unknown ||
                std::string_view(psCommand->pszName) == "unmap")
                for (const uint32_t uWord : psCommand->writes)
                    m_writers[uWord].push_back(psCommand->iId);
        }
        CheckReads();
        CheckObjects();
        if (g_run.bFailed && g_bDump)
            Dump();
    }

    // The epoch's commands, one a line, with what they touch and follow.
    void Dump() const
    {
        std::fprintf(stderr, "epoch %u\n", g_epoch.uNumber);
        for (const auto& psCommand : m_commands) {
            const Command& c = *psCommand;
            std::string text = Name(c.iId) + " q" + std::to_string(c.iQueue) + " t" + std::to_string(c.iThread) +
                               " seen " + std::to_string(c.iSeen) + (c.hEvent ? "" : " noevent") +
                               (c.blockingResult ? " blocking" : "");
            if (!c.writes.empty())
                text += " writes " + std::to_string(*std::ranges::min_element(c.writes)) + ".." +
                        std::to_string(*std::ranges::max_element(c.writes));
            if (!c.reads.empty())
                text += " reads " + std::to_string(*std::ranges::min_element(c.reads)) + ".." +
                        std::to_string(*std::ranges::max_element(c.reads));
            text += Deps(c);
            std::fprintf(stderr, "  %s\n", text.c_str());
        }
    }

private:
    const Command& At(int iId) const { return *m_commands[size_t(iId)]; }

    std::string Name(int iId) const { return "command " + std::to_string(iId) + " " + At(iId).pszName; }

    bool Before(int iEarlier, int iLater) const { return m_ancestors[size_t(iLater)].test(size_t(iEarlier)); }

    // What ended before each command started. A command that failed may have ended before what it waits for, so
    // only one that completed stands for its own ancestors, and one whose end is not known for nothing.
    void FindAncestors()
    {
        m_ancestors.resize(m_commands.size());
        for (const auto& psCommand : m_commands) {
            Commands& ancestors = m_ancestors[size_t(psCommand->iId)];
            const auto follow = [&](int iDep) {
                ancestors.set(size_t(iDep));
                if (m_ran[size_t(iDep)] == Ran::Yes)
                    ancestors |= m_ancestors[size_t(iDep)];
            };
            for (const std::vector<int>* psDeps : {&psCommand->waitList, &psCommand->queueDeps})
                std::ranges::for_each(*psDeps, follow);
            for (int i = 0; i < psCommand->iId; ++i)
                if (psCommand->observed.test(size_t(i)))
                    follow(i);
        }
    }

    void FindFinalStatuses()
    {
        for (const auto& psCommand : m_commands) {
            Command& command = *psCommand;
            const size_t uId = size_t(command.iId);
            if (command.bRefused) {
                m_ran[uId] = Ran::No;
                continue;
            }
            if (command.hEvent) {
                const cl_int iStatus = ObserveStatus(command, "the end of the epoch");
                if (iStatus > CL_COMPLETE)
                    Fail(Name(command.iId) + " has status " + std::to_string(iStatus) + " after its queue finished");
                if (command.iUserBit >= 0 && iStatus != command.iSetStatus)
                    Fail(Name(command.iId) + " ended with " + std::to_string(iStatus) + " where it was set to " +
                         std::to_string(command.iSetStatus));
                m_ran[uId] = iStatus == CL_COMPLETE ? Ran::Yes : Ran::No;
            } else if (command.blockingResult) {
                m_ran[uId] = *command.blockingResult == CL_SUCCESS ? Ran::Yes : Ran::No;
            }
            if (command.blockingResult && command.hEvent &&
                (*command.blockingResult == CL_SUCCESS) != (m_ran[uId] == Ran::Yes))
                Fail(Name(command.iId) + " blocked and gave " + std::to_string(*command.blockingResult) +
                     ", but its event ended with " + std::to_string(command.iSeen));

            const auto ranOf = [&](int iDep) { return m_ran[size_t(iDep)]; };
            const bool bWaitFailed = std::ranges::any_of(command.waitList, [&](int i) { return ranOf(i) == Ran::No; });
            const bool bAllRan = std::ranges::all_of(command.waitList, [&](int i) { return ranOf(i) == Ran::Yes; }) &&
                                 std::ranges::all_of(command.queueDeps, [&](int i) { return ranOf(i) == Ran::Yes; });
            if (command.iUserBit >= 0)
                continue;
            if (m_ran[uId] == Ran::Unknown)
                m_ran[uId] = bWaitFailed ? Ran::No : bAllRan ? Ran::Yes : Ran::Unknown;
            else if (bWaitFailed && m_ran[uId] == Ran::Yes)
                Fail(Name(command.iId) + " completed although an event of its wait list failed");
            else if (bAllRan && m_ran[uId] == Ran::No)
                Fail(Name(command.iId) + " on a" +
                     (g_queues[size_t(command.iQueue)]->bOutOfOrder ? "n out-of-order" : "n in-order") +
                     " queue failed with " + std::to_string(command.iSeen) +
                     " although everything it waits for completed:" + Deps(command) +
                     "; its queue:" + QueueHistory(command.iQueue));
        }
    }

    void CheckCallbacks()
    {
        std::unique_lock lock(g_callbacks.mutex);
        const bool bAllCalled = g_callbacks.called.wait_for(
            lock, std::chrono::seconds(20), [] { return g_callbacks.uCalled == g_callbacks.records.size(); });
        for (size_t i = g_callbacks.uFirstOfEpoch; i < g_callbacks.records.size(); ++i) {
            const CallbackRecord& record = g_callbacks.records[i];
            const std::string what =
                "the callback for status " + std::to_string(record.iRegistered) + " of " + Name(record.iCommand);
            if (record.iCalls == 0) {
                Fail(what + " was never called");
                continue;
            }
            const cl_int iFinal = record.psCommand->iSeen;
            const bool bRightStatus =
                record.iGiven == record.iRegistered || (record.iGiven < CL_COMPLETE && record.iGiven == iFinal);
            if (!bRightStatus || (record.iRegistered == CL_COMPLETE && record.iGiven != iFinal))
                Fail(what + " was given " + std::to_string(record.iGiven) + ", and the command ended with " +
                     std::to_string(iFinal));
            if (Checked(Check::CallbackStatus) && record.iQueried > record.iRegistered)
                Fail(what + " ran while the event's status was " + std::to_string(record.iQueried));
        }
        if (!bAllCalled)
            g_callbacks.uCalled = g_callbacks.records.size(); // reported above; the next epoch starts afresh
        g_callbacks.uFirstOfEpoch = g_callbacks.records.size();
    }

    struct Times {
        std::array<cl_ulong, 5> au{};
        cl_ulong Start() const { return au[2]; }
        cl_ulong End() const { return au[3]; }
    };

    std::optional<Times> TimesOf(int iId) const
    {
        const Command& command = At(iId);
        if (!command.hEvent || !command.bProfiling || m_ran[size_t(iId)] != Ran::Yes)
            return std::nullopt;
        Times times;
        constexpr std::array<cl_profiling_info, 5> kNames = {CL_PROFILING_COMMAND_QUEUED, CL_PROFILING_COMMAND_SUBMIT,
                                                             CL_PROFILING_COMMAND_START, CL_PROFILING_COMMAND_END,
                                                             CL_PROFILING_COMMAND_COMPLETE};
        for (size_t i = 0; i < kNames.size(); ++i) {
            if (const cl_int err =
                    clGetEventProfilingInfo(command.hEvent, kNames[i], sizeof(cl_ulong), &times.au[i], nullptr)) {
                Fail("clGetEventProfilingInfo of " + Name(iId) + " gave " + std::to_string(err));
                return std::nullopt;
            }
        }
        return times;
    }

    void CheckProfiling()
    {
        std::vector<std::optional<Times>> times;
        for (const auto& psCommand : m_commands)
            times.push_back(TimesOf(psCommand->iId));
        for (const auto& psCommand : m_commands) {
            const std::optional<Times>& mine = times[size_t(psCommand->iId)];
            if (!mine)
                continue;
            if (!std::ranges::is_sorted(mine->au))
                Fail(Name(psCommand->iId) + " has times out of order: " + std::to_string(mine->au[0]) + " " +
                     std::to_string(mine->au[1]) + " " + std::to_string(mine->au[2]) + " " +
                     std::to_string(mine->au[3]) + " " + std::to_string(mine->au[4]));
            if (!Checked(Check::StartAfterEnd))
                continue;
            std::set<int> deps(psCommand->waitList.begin(), psCommand->waitList.end());
            deps.insert(psCommand->queueDeps.begin(), psCommand->queueDeps.end());
            for (const int iDep : deps) {
                const std::optional<Times>& dep = times[size_t(iDep)];
                if (dep && mine->Start() < dep->End())
                    Fail(Name(psCommand->iId) + " started at " + std::to_string(mine->Start()) + ", before " +
                         Name(iDep) + " that it follows ended at " + std::to_string(dep->End()));
            }
        }
    }

    // The value that the command saw in the word, when the ordering defines it.
    std::optional<uint32_t> ValueAt(int iReader, uint32_t uWord)
    {
        const uint64_t uKey = uint64_t(iReader) << 32 | uWord;
        if (const auto found = m_memo.find(uKey); found != m_memo.end())
            return found->second;
        const Command& reader = At(iReader);
        std::vector<int> before;
        bool bDefined = true;
        for (const int iWriter : m_writers[uWord]) {
            const Command& writer = At(iWriter);
            if (iWriter == iReader)
                continue;
            if (Before(writer.iLast, reader.iFirst))
                before.push_back(iWriter);
            else if (!Before(reader.iLast, writer.iFirst))
                bDefined = false;
        }
        std::optional<uint32_t> value;
        if (bDefined)
            value = LastWrite(before, uWord);
        m_memo.emplace(uKey, value);
        return value;
    }

    std::optional<uint32_t> LastWrite(const std::vector<int>& writers, uint32_t uWord)
    {
        std::optional<int> last;
        for (const int iWriter : writers) {
            const bool bMasked = std::ranges::any_of(
                writers, [&](int iOther) { return iOther != iWriter && Before(At(iWriter).iLast, At(iOther).iFirst); });
            if (bMasked)
                continue;
            if (last)
                return std::nullopt; // two last writers that nothing orders
            last = iWriter;
        }
        return last ? WrittenValue(*last, uWord) : g_epoch.settled[uWord];
    }

    std::optional<uint32_t> WrittenValue(int iWriter, uint32_t uWord)
    {
        const Command& writer = At(iWriter);
        if (m_ran[size_t(iWriter)] != Ran::Yes)
            return std::nullopt;
        const size_t uIndex = size_t(std::ranges::find(writer.writes, uWord) - writer.writes.begin());
        switch (writer.eSource) {
        case Source::Host: return writer.writeArgs[uIndex];
        case Source::Copy: return ValueAt(iWriter, writer.writeArgs[uIndex]);
        case Source::Stir:
            if (const std::optional<uint32_t> old = ValueAt(iWriter, uWord))
                return *old * 3u + writer.uStir;
            return std::nullopt;
        case Source::Unknown: return std::nullopt;
        }
        return std::nullopt;
    }

    void CheckReads()
    {
        for (const auto& psCommand : m_commands) {
            const Command& command = *psCommand;
            if (command.reads.empty() || m_ran[size_t(command.iId)] != Ran::Yes)
                continue;
            for (size_t i = 0; i < command.reads.size(); ++i) {
                const std::optional<uint32_t> expected = ValueAt(command.iId, command.reads[i]);
                if (!expected)
                    continue;
                g_run.uCheckedWords.fetch_add(1);
                if (command.data[i] != *expected)
                    Fail(Name(command.iId) + " by thread " + std::to_string(command.iThread) + " read " +
                         std::to_string(command.data[i]) + " from word " + std::to_string(command.reads[i]) +
                         " where " + std::to_string(*expected) + " is due" + Writers(command.reads[i]));
            }
        }
    }

    std::string Deps(const Command& command) const
    {
        std::string text;
        for (const int iDep : command.waitList)
            text += " waits for " + Name(iDep) + " (" + std::to_string(At(iDep).iSeen) + ")";
        for (const int iDep : command.queueDeps)
            text += " follows " + Name(iDep) + " (" + std::to_string(At(iDep).iSeen) + ")";
        return text;
    }

    std::string QueueHistory(int iQueue) const
    {
        std::string text;
        for (const int iCommand : g_queues[size_t(iQueue)]->commands)
            text += " " + Name(iCommand) + " (" + std::to_string(At(iCommand).iSeen) + ")" +
                    (At(iCommand).waitList.empty() ? "" : " with a wait list");
        return text;
    }

    std::string Writers(uint32_t uWord) const
    {
        std::string text = "; its writers:";
        for (const auto& psCommand : m_commands) {
            if (std::ranges::find(psCommand->writes, uWord) != psCommand->writes.end())
                text += " " + std::to_string(psCommand->iId) + " " + psCommand->pszName + " (" +
                        std::to_string(psCommand->iSeen) + (psCommand->hEvent ? "" : ", no event") + ")";
        }
        return text;
    }

    // Everything has ended: each word holds what its one last writer wrote. The words become what they hold.
    void CheckObjects()
    {
        for (const int iObject : {kParent, kBufferC, kBufferD, kImageA, kImageB}) {
            const Object& object = g_objects[size_t(iObject)];
            std::vector<uint32_t> words(object.uWords);
            const size_t auRegion[3] = {kImageSide, kImageSide, 1};
            const cl_int err = object.eShape == Shape::Buffer
                                   ? clEnqueueReadBuffer(g_hCheckQueue, object.hMem, CL_TRUE, 0,
                                                         object.uWords * kWordBytes, words.data(), 0, nullptr, nullptr)
                                   : clEnqueueReadImage(g_hCheckQueue, object.hMem, CL_TRUE, kOrigin0, auRegion, 0, 0,
                                                        words.data(), 0, nullptr, nullptr);
            if (err != CL_SUCCESS) {
                Fail(std::string("reading back ") + object.pszName + " gave " + std::to_string(err));
                continue;
            }
            for (uint32_t i = 0; i < object.uWords; ++i) {
                const uint32_t uWord = object.uBase + i;
                const std::optional<uint32_t> expected = LastWrite(m_writers[uWord], uWord);
                if (expected && *expected != words[i])
                    Fail(std::string(object.pszName) + " holds " + std::to_string(words[i]) + " in word " +
                         std::to_string(uWord) + " at the end of the epoch, where " + std::to_string(*expected) +
                         " is due" + Writers(uWord));
                m_final.emplace_back(uWord, words[i]);
            }
        }
        for (const auto& [uWord, uValue] : m_final)
            g_epoch.settled[uWord] = uValue;
    }

    std::vector<std::unique_ptr<Command>>& m_commands;
    std::vector<Ran> m_ran;
    std::vector<Commands> m_ancestors;
    std::vector<std::vector<int>> m_writers;
    std::unordered_map<uint64_t, std::optional<uint32_t>> m_memo;
    std::vector<std::pair<uint32_t, uint32_t>> m_final;
};

// ---------------------------------------------------------------------------------------------------------------
// The threads

struct Options {
    double fSeconds = 5;
    uint64_t uSeed = 1;
    int iThreads = 0;
    std::set<std::string> without;
    int iHangSeconds = 60;
    bool bMessages = false;
};

struct Shared {
    std::vector<const Operation*> operations; // each as often as its weight
    std::chrono::steady_clock::time_point end;
    std::atomic<bool> bStop = false;
    std::unique_ptr<std::barrier<>> settle;
};
Shared& g_shared = *new Shared;

std::vector<std::unique_ptr<Worker>>& g_workers = *new std::vector<std::unique_ptr<Worker>>;

void RunStep(Worker& worker)
{
    const Operation& operation = *g_shared.operations[worker.Pick(uint32_t(g_shared.operations.size()))];
    Place& place = g_places[size_t(worker.iIndex)];
    place.pszOperation = operation.pszName;
    place.uStep = ++worker.uStep;
    worker.psOperation = &operation;
    operation.run(worker);
    worker.psOperation = nullptr;
    g_run.uProgress.fetch_add(1);
}

void FinishQueue(Queue& queue)
{
    if (const cl_int err = clFinish(queue.hQueue))
        Fail("clFinish at the settle point gave " + std::to_string(err));
}

void ResetEpoch()
{
    for (const auto& psCommand : g_epoch.commands)
        if (psCommand->hEvent)
            clReleaseEvent(psCommand->hEvent);
    g_epoch.commands.clear();
    g_mapped.regions.clear();
    g_epoch.iUserEvents = 0;
    g_epoch.uSetUserEvents = 0;
    g_epoch.uFailedUserEvents = 0;
    ++g_epoch.uNumber;
    for (const auto& psQueue : g_queues) {
        psQueue->iLast = psQueue->iLastBarrier = -1;
        psQueue->sinceBarrier.clear();
        psQueue->commands.clear();
        psQueue->uUserMask = 0;
    }
    for (const auto& psWorker : g_workers) {
        psWorker->observed.reset();
        psWorker->userEvents.clear();
    }
}

void Settle(Worker& worker)
{
    Place& place = g_places[size_t(worker.iIndex)];
    place.pszOperation = "settle: setting user events";
    for (const int iUser : worker.userEvents) {
        Command& user = CommandAt(iUser);
        if (!user.bClaimed.exchange(true))
            SetUserEvent(worker, user, PickUserStatus(worker));
    }
    place.pszOperation = "settle: waiting for the other threads";
    g_shared.settle->arrive_and_wait();
    place.pszOperation = "settle: finishing queues";
    FinishQueue(*g_queues[size_t(kSharedQueues + 2 * worker.iIndex)]);
    FinishQueue(*g_queues[size_t(kSharedQueues + 2 * worker.iIndex + 1)]);
    if (worker.iIndex == 0)
        for (int i = 0; i < kSharedQueues; ++i)
            FinishQueue(*g_queues[size_t(i)]);
    g_run.uProgress.fetch_add(1);
    g_shared.settle->arrive_and_wait();
    if (worker.iIndex == 0) {
        place.pszOperation = "settle: checking";
        EpochCheck().Run();
        ResetEpoch();
        for (const std::string& fault : sim::TakeFaults())
            Fail("the device reported: " + fault);
        sim::TakeMessages();
        g_run.uProgress.fetch_add(1);
        g_run.uSettles.fetch_add(1);
        if (g_run.bFailed || std::chrono::steady_clock::now() >= g_shared.end)
            g_shared.bStop = true;
    }
    g_shared.settle->arrive_and_wait();
}

void RunWorker(Worker& worker)
{
    while (!g_shared.bStop) {
        const int iSteps = 10 + int(worker.Pick(40));
        for (int i = 0; i < iSteps && !g_run.bFailed; ++i)
            RunStep(worker);
        Settle(worker);
    }
    g_places[size_t(worker.iIndex)].pszOperation = "done";
}

std::vector<std::string> Split(std::string_view text)
{
    std::vector<std::string> parts;
    for (size_t uStart = 0; uStart <= text.size();) {
        const size_t uEnd = std::min(text.find(',', uStart), text.size());
        if (uEnd > uStart)
            parts.emplace_back(text.substr(uStart, uEnd - uStart));
        uStart = uEnd + 1;
    }
    return parts;
}

std::optional<Options> ParseOptions(int iCount, char** ppszArguments)
{
    Options options;
    for (int i = 1; i < iCount; i += 2) {
        const std::string_view name = ppszArguments[i];
        if (name == "--messages" || name == "--dump") {
            (name == "--dump" ? g_bDump : options.bMessages) = true;
            --i;
            continue;
        }
        if (i + 1 == iCount)
            return std::nullopt;
        const std::string_view value = ppszArguments[i + 1];
        if (name == "--seconds") {
            options.fSeconds = std::stod(std::string(value));
        } else if (name == "--seed") {
            options.uSeed = std::stoull(std::string(value));
        } else if (name == "--threads") {
            options.iThreads = std::stoi(std::string(value));
        } else if (name == "--hang") {
            options.iHangSeconds = std::stoi(std::string(value));
        } else if (name == "--without") {
            for (const std::string& operation : Split(value)) {
                if (std::ranges::none_of(Operations(), [&](const Operation& o) { return o.pszName == operation; })) {
                    std::fprintf(stderr, "no operation is called %s\n", operation.c_str());
                    return std::nullopt;
                }
                options.without.insert(operation);
            }
        } else if (name == "--skip") {
            for (const std::string& check : Split(value)) {
                const auto found = std::ranges::find(kCheckNames, check);
                if (found == kCheckNames.end()) {
                    std::fprintf(stderr, "no check is called %s\n", check.c_str());
                    return std::nullopt;
                }
                g_skipped[size_t(found - kCheckNames.begin())] = true;
            }
        } else {
            return std::nullopt;
        }
    }
    if (options.iThreads != 0 && (options.iThreads < 2 || options.iThreads > kMostThreads))
        return std::nullopt;
    return options;
}

constexpr char kStirSource[] = R"(
    kernel void stir(global uint* words, uint constant_term) {
        size_t i = get_global_id(0);
        words[i] = words[i] * 3u + constant_term;
    })";

cl_command_queue NewQueue(cl_command_queue_properties uProperties)
{
    const cl_queue_properties aProperties[] = {CL_QUEUE_PROPERTIES, uProperties, 0};
    cl_int err = CL_SUCCESS;
    const cl_command_queue hQueue = clCreateCommandQueueWithProperties(g_hContext, g_hDevice, aProperties, &err);
    if (err != CL_SUCCESS)
        Fail("clCreateCommandQueueWithProperties gave " + std::to_string(err));
    return hQueue;
}

cl_mem NewImage(const std::vector<uint32_t>& contents)
{
    const cl_image_format sFormat = {CL_RGBA, CL_UNSIGNED_INT32};
    cl_image_desc sDesc{};
    sDesc.image_type = CL_MEM_OBJECT_IMAGE2D;
    sDesc.image_width = sDesc.image_height = kImageSide;
    cl_int err = CL_SUCCESS;
    const cl_mem hImage = clCreateImage(g_hContext, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, &sFormat, &sDesc,
                                        const_cast<uint32_t*>(contents.data()), &err);
    if (err != CL_SUCCESS)
        Fail("clCreateImage gave " + std::to_string(err));
    return hImage;
}

cl_mem NewBuffer(const std::vector<uint32_t>& contents)
{
    cl_int err = CL_SUCCESS;
    const cl_mem hBuffer = clCreateBuffer(g_hContext, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR,
                                          contents.size() * kWordBytes, const_cast<uint32_t*>(contents.data()), &err);
    if (err != CL_SUCCESS)
        Fail("clCreateBuffer gave " + std::to_string(err));
    return hBuffer;
}

cl_mem NewSubBuffer(cl_mem hParent, uint32_t uBase, uint32_t uWords)
{
    const cl_buffer_region sRegion = {uBase * kWordBytes, uWords * kWordBytes};
    cl_int err = CL_SUCCESS;
    const cl_mem hSub = clCreateSubBuffer(hParent, CL_MEM_READ_WRITE, CL_BUFFER_CREATE_TYPE_REGION, &sRegion, &err);
    if (err != CL_SUCCESS)
        Fail("clCreateSubBuffer gave " + std::to_string(err));
    return hSub;
}

// The queues' kinds and profiling are the seed's choice; each thread has one queue of each kind.
void SetUpWorld(std::mt19937_64& choice, uint64_t uSeed)
{
    cl_platform_id hPlatform = nullptr;
    cl_int err = clGetPlatformIDs(1, &hPlatform, nullptr);
    if (err == CL_SUCCESS)
        err = clGetDeviceIDs(hPlatform, CL_DEVICE_TYPE_GPU, 1, &g_hDevice, nullptr);
    if (err == CL_SUCCESS)
        g_hContext = clCreateContext(nullptr, 1, &g_hDevice, nullptr, nullptr, &err);
    if (err != CL_SUCCESS) {
        Fail("no platform, device or context: " + std::to_string(err));
        return;
    }

    cl_uint uAlignBits = 0;
    clGetDeviceInfo(g_hDevice, CL_DEVICE_MEM_BASE_ADDR_ALIGN, sizeof(uAlignBits), &uAlignBits, nullptr);
    const uint32_t uAlignWords = std::max<uint32_t>(uAlignBits / 8 / kWordBytes, 1);
    // Sub-buffer B overlaps A by half where the alignment allows.
    const uint32_t uBaseB = (kBufferWords / 2 + uAlignWords - 1) / uAlignWords * uAlignWords;
    if (uBaseB + kBufferWords > kParentWords) {
        Fail("the device's alignment leaves no room for the sub-buffers");
        return;
    }
    g_objects[kSubB].uBase = uBaseB;

    // Every word starts known.
    for (uint32_t uWord = 0; uWord < kAllWords; ++uWord)
        g_epoch.settled[uWord] = Mix(uSeed << 24 | uWord);
    const auto initial = [](const Object& object) {
        std::vector<uint32_t> words;
        for (uint32_t i = 0; i < object.uWords; ++i)
            words.push_back(*g_epoch.settled[object.uBase + i]);
        return words;
    };
    for (Object& object : g_objects) {
        if (object.eShape == Shape::Image)
            object.hMem = NewImage(initial(object));
        else if (&object == &g_objects[kSubA] || &object == &g_objects[kSubB])
            object.hMem = NewSubBuffer(g_objects[kParent].hMem, object.uBase, object.uWords);
        else
            object.hMem = NewBuffer(initial(object));
    }

    const char* pszSource = kStirSource;
    g_hProgram = clCreateProgramWithSource(g_hContext, 1, &pszSource, nullptr, &err);
    if (err == CL_SUCCESS)
        err = clBuildProgram(g_hProgram, 1, &g_hDevice, "", nullptr, nullptr);
    if (err != CL_SUCCESS) {
        Fail("building the kernel gave " + std::to_string(err));
        return;
    }

    const auto profiling = [&] { return choice() % 2 ? CL_QUEUE_PROFILING_ENABLE : 0; };
    for (int i = 0; i < kSharedQueues + 2 * g_run.iThreads; ++i) {
        auto psQueue = std::make_unique<Queue>();
        psQueue->bOutOfOrder = i % 2 == 1;
        psQueue->bProfiling = profiling() != 0;
        psQueue->hQueue = NewQueue((psQueue->bOutOfOrder ? CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE : 0) |
                                   (psQueue->bProfiling ? CL_QUEUE_PROFILING_ENABLE : 0));
        g_queues.push_back(std::move(psQueue));
    }
    g_hCheckQueue = NewQueue(0);

    for (int i = 0; i < g_run.iThreads; ++i) {
        auto psWorker = std::make_unique<Worker>();
        psWorker->iIndex = i;
        std::seed_seq seeds{uint32_t(uSeed), uint32_t(uSeed >> 32), uint32_t(i)};
        psWorker->random.seed(seeds);
        psWorker->hKernel = clCreateKernel(g_hProgram, "stir", &err);
        if (err != CL_SUCCESS)
            Fail("clCreateKernel gave " + std::to_string(err));
        g_workers.push_back(std::move(psWorker));
    }
}

void TearDownWorld()
{
    for (const auto& psWorker : g_workers)
        clReleaseKernel(psWorker->hKernel);
    for (const auto& psQueue : g_queues)
        clReleaseCommandQueue(psQueue->hQueue);
    clReleaseCommandQueue(g_hCheckQueue);
    for (auto it = g_objects.rbegin(); it != g_objects.rend(); ++it)
        clReleaseMemObject(it->hMem);
    clReleaseProgram(g_hProgram);
    clReleaseContext(g_hContext);
}

std::string QueueKinds()
{
    std::string text;
    for (const auto& psQueue : g_queues)
        text += std::string(" ") + (psQueue->bOutOfOrder ? "out-of-order" : "in-order") +
                (psQueue->bProfiling ? "+profiling" : "");
    return text;
}

} // namespace

int main(int iCount, char** ppszArguments)
{
    const std::optional<Options> options = ParseOptions(iCount, ppszArguments);
    if (!options) {
        std::fprintf(stderr,
                     "usage: %s [--seconds S] [--seed N] [--threads 2-%d] [--without OPERATION,...] "
                     "[--skip CHECK,...] [--hang S] [--messages] [--dump]\noperations:",
                     ppszArguments[0], kMostThreads);
        for (const Operation& operation : Operations())
            std::fprintf(stderr, " %s", operation.pszName);
        std::fprintf(stderr, "\nchecks:");
        for (const std::string_view check : kCheckNames)
            std::fprintf(stderr, " %s", check.data());
        std::fprintf(stderr, "\n");
        return 2;
    }
    std::mt19937_64 choice(options->uSeed);
    g_run.uSeed = options->uSeed;
    g_run.iThreads = options->iThreads != 0 ? options->iThreads : 2 + int(choice() % (kMostThreads - 1));
    g_run.replay = std::string(ppszArguments[0]) + " --seed " + std::to_string(g_run.uSeed);
    for (int i = 1; i < iCount; ++i) {
        if (std::string_view(ppszArguments[i]) == "--seed")
            ++i;
        else
            g_run.replay += std::string(" ") + ppszArguments[i];
    }
    for (const Operation& operation : Operations())
        if (!options->without.contains(operation.pszName))
            g_shared.operations.insert(g_shared.operations.end(), size_t(operation.iWeight), &operation);

    // The kernel cache would write into the working directory, and variants would each run the compiler.
    sim::SetHint("EnableKernelBlobCache", 0u);
    sim::SetHint("EnableRecompile", 0u);
    // The library's messages about failed commands are many; they show only when asked for.
    if (!options->bMessages)
        sim::CaptureMessages();
    // Building the kernel may take long on a slow target; the watchdog looks at the threads alone.
    SetUpWorld(choice, options->uSeed);
    const std::chrono::seconds hang(options->iHangSeconds);
    const Watchdog watchdog(
        hang, [] { return g_run.uProgress.load(); },
        [hang] {
            std::fprintf(stderr, "HANG: nothing moved for %lld s (seed %llu; replay: %s)\n",
                         static_cast<long long>(hang.count()), static_cast<unsigned long long>(g_run.uSeed),
                         g_run.replay.c_str());
            for (int i = 0; i < g_run.iThreads; ++i)
                std::fprintf(stderr, "  thread %d: step %llu, %s%s\n", i,
                             static_cast<unsigned long long>(g_places[size_t(i)].uStep.load()),
                             g_places[size_t(i)].pszOperation.load(),
                             g_places[size_t(i)].bInEnqueue ? ", inside the enqueue" : "");
        });
    std::printf("seed %llu: %d threads, queues%s\n", static_cast<unsigned long long>(g_run.uSeed), g_run.iThreads,
                QueueKinds().c_str());
    std::fflush(stdout);
    const auto report = [&] {
        std::printf("%llu steps, %llu commands, %llu settle points, %llu words checked\n",
                    static_cast<unsigned long long>(g_run.uProgress.load()),
                    static_cast<unsigned long long>(g_run.uCommands.load()),
                    static_cast<unsigned long long>(g_run.uSettles.load()),
                    static_cast<unsigned long long>(g_run.uCheckedWords.load()));
        std::string made = "made:";
        for (const auto& [name, uCount] : g_run.made)
            made += " " + std::string(name) + " " + std::to_string(uCount);
        std::printf("%s\n", made.c_str());
        if (g_run.bFailed)
            std::fprintf(stderr, "failed with seed %llu; replay: %s\n", static_cast<unsigned long long>(g_run.uSeed),
                         g_run.replay.c_str());
        return g_run.bFailed ? 1 : 0;
    };
    if (g_run.bFailed)
        return report();

    g_shared.end = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                          std::chrono::duration<double>(options->fSeconds));
    g_shared.settle = std::make_unique<std::barrier<>>(g_run.iThreads);
    std::vector<std::thread> threads;
    for (int i = 1; i < g_run.iThreads; ++i)
        threads.emplace_back([i] { RunWorker(*g_workers[size_t(i)]); });
    RunWorker(*g_workers[0]);
    for (std::thread& thread : threads)
        thread.join();
    TearDownWorld();
    for (const std::string& fault : sim::TakeFaults())
        Fail("the device reported: " + fault);
    return report();
}
