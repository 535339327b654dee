// The records of the resource manager, which tracks every piece of GPU work as a job of a queue and knows which jobs
// use which resources. One mutex for each device, RMContext::hMutex, guards all of them, a job's list of buffers too.
// It comes after the surface and share-group locks of its users, and only the services' own locks are taken inside it.
#pragma once

#include "common/services/intrusive_list.h"
#include "common/services/mutex.h"
#include "platform/flags.h"
#include "platform/screen_record.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

struct CBUFBuffer;
struct RMClientState;
struct RMJob;
struct RMResource;
struct RMUseHeader;

enum class JobKind : uint32_t { TQ = 0, CDM = 1, TA = 2, Render3D = 3, SW = 4 };
inline constexpr uint32_t kJobKindCount = 5;

// The bit of a kind in a mask of queue kinds.
constexpr uint32_t JobKindBit(JobKind eKind)
{
    return 1u << ToUnderlying(eKind);
}

template <typename T>
struct PerJobKind : std::array<T, kJobKindCount> {
    T& operator[](JobKind eKind) { return this->data()[ToUnderlying(eKind)]; }
    const T& operator[](JobKind eKind) const { return this->data()[ToUnderlying(eKind)]; }
};

enum class JobState : uint32_t { Built = 1, Kicked = 4, Complete = 8 };

// Dependencies on a device-wide queue are honoured across contexts.
enum class QueueMode : uint32_t { Context = 1, Device = 3 };

enum class ResourceAccess : uint32_t { Read = 1, Write = 2, ReadWrite = 3 };

// A reference-counted holder of one fence.
struct RMTask {
    ListLink<RMTask> sLink;
    uint64_t uSequence = 0;
    uint32_t uRefCount = 0;
    bool bComplete = false;
    ZOLSRV_FENCE hFence = kNoFence;
};

struct RMResourceUse {
    ListLink<RMResourceUse> sHeaderLink; // also the link of the pool's free list
    ListLink<RMResourceUse> sJobLink;
    RMUseHeader* psHeader = nullptr;
    RMJob* psJob = nullptr; // a use goes back to the pool before its job does
    ResourceAccess eAccess{};
};

// One queue's uses of one resource, newest job first.
struct RMUseHeader {
    ListLink<RMUseHeader> sLink;
    RMQueue* psQueue = nullptr;
    IntrusiveList<RMResourceUse, &RMResourceUse::sHeaderLink> uses;
};

// A context-owned resource is destroyed by a context of its share group, a device-wide one by any context.
enum class ResourceKind : uint32_t { None = 0, Context = 1, Device = 3 };

enum class ResourceSubKind : uint32_t {
    None = 0,
    Texture = 1,
    BufferObject = 2,
    CodeVariant = 5,
    VertexArray = 6,
    TextureLevel = 9,
    Framebuffer = 10,
    Renderbuffer = 12,
    FBCDescriptor = 18, // beyond the table of destroy callbacks, so it is never deferred
};
inline constexpr uint32_t kDeferrableSubKindCount = 17;

// Embedded in, or the base of, every object that the GPU can see. All zero is a valid, unused resource. Once used it
// must pass through RM_RemoveResource or the deferred pass before it is freed, and must not be copied.
struct RMResource {
    ResourceKind eKind = ResourceKind::None;
    ResourceSubKind eSubKind = ResourceSubKind::None;
    uint32_t uOwner = 0;   // a name or number of the owning object
    uint32_t uOwnerId = 0; // of a deferred resource: its share group
    uint32_t uId = 0;      // shown in wait markers

    IntrusiveList<RMUseHeader, &RMUseHeader::sLink> headers;
    ListLink<RMResource> sInUseLink;
    ListLink<RMResource> sPendingLink;

    // The last use added by a 3D queue, and by any other.
    struct LastUse {
        uint64_t uJobSequence = 0;
        uint32_t uQueueId = 0;
        ResourceAccess eAccess{};

        bool operator==(const LastUse&) const = default;
    } sLast3DUse, sLastOtherUse;

    uint32_t uWriterKinds = 0;
    Flags<ResourceAccess> uAccumulatedAccess;

    // For the owner. A write clears the first and sets the others; dropping the uses clears the first two.
    bool bCleared = false;
    bool bWritten = false;
    bool bEverWritten = false;

    // Called once, with the mutex held, by the first use after it was set.
    void (*pfnFirstUse)(RMClientState& client, void* pvData, JobKind eKind, RMResource& resource) = nullptr;
    void* pvFirstUseData = nullptr;
};

// The part of a render surface that the resource manager sees: the jobs of its open frame.
struct RMJobOwner {
    RMJob* psTAJob = nullptr;
    RMJob* ps3DJob = nullptr;
};

// The jobs of another queue that a job must wait for.
struct RMDependency {
    RMQueue* psQueue;
    std::vector<uint64_t> sequences;
};

struct RMJob {
    static constexpr uint32_t kMaxBuffers = 52;

    // How far the job consumes a circular buffer.
    struct BufferRange {
        CBUFBuffer* psBuffer;
        uint32_t uEndOffset;
    };

    ListLink<RMJob> sLink; // in the queue's built or kicked list, or in the pool's free list
    RMQueue* psQueue = nullptr;
    JobState eState = JobState::Complete;
    uint64_t uSequence = 0;
    uint64_t uGlobalNumber = 0;
    uint64_t uKickNumber = 0;
    uint64_t uGlobalKickNumber = 0;
    RMTask* psTask = nullptr;
    RMJobOwner* psOwner = nullptr;
    std::vector<RMDependency> dependencies;
    IntrusiveList<RMResourceUse, &RMResourceUse::sJobLink> uses;
    bool bComputeWaitable = false;
    ZOLSRV_FENCE hFence = kNoFence; // signalled by the job's prerequisites
    uint32_t uBufferCount = 0;
    std::array<BufferRange, kMaxBuffers> asBuffers;
};

using RMJobList = IntrusiveList<RMJob, &RMJob::sLink>;

struct RMQueue {
    // The queue's next kick waits for that kick of that queue.
    struct Waited {
        RMQueue* psQueue;
        uint64_t uKickNumber;
    };

    ListLink<RMQueue> sLink;
    uint32_t uId = 0;
    JobKind eKind{};
    uint32_t uClientId = 0;
    RMClientState* psOwner = nullptr;
    QueueMode eMode = QueueMode::Context;
    uint64_t uJobSequence = 0; // of the newest job
    uint64_t uKickCounter = 1; // the number that the next kick takes
    uint64_t uCompletedKick = 0;
    RMJobList builtJobs;
    RMJobList kickedJobs;         // kicked and complete, in kick order
    RMQueue* psPartner = nullptr; // of a 3D queue: its TA queue
    std::vector<Waited> waited;
    ZOLSRV_TIMELINE hTimeline = kNoTimeline;
};

// Records handed out from chunks that stay until the resource manager goes.
template <typename T, ListLink<T> T::*Link, uint32_t ChunkSize>
struct RMPool {
    static constexpr uint32_t kChunkSize = ChunkSize;

    std::array<std::unique_ptr<T[]>, 64> chunks;
    uint32_t uChunkCount = 0;
    uint32_t uInUse = 0;
    IntrusiveList<T, Link> free;
};

// All that retiring jobs needs.
struct RMDevice {
    RMContext* psRMContext = nullptr;
    ZOLSRV_CONNECTION hConnection = nullptr;
};

enum class ClientAPI : uint32_t { GLES = 1, GL = 2 };

// The resource manager's view of a context, and the base of the GL context record.
struct RMClientState : RMDevice {
    static constexpr uint32_t kFrameHistoryLength = 6;

    EGLScreenRecord* psScreen = nullptr;
    uint32_t uClientId = 0;
    uint32_t uShareGroupId = 0;
    // EventFilter bits. A wait that EGL makes through a context from another thread reads them for its markers.
    std::atomic<uint32_t> uEventFilter = 0;

    uint32_t EventFilterBits() const { return uEventFilter.load(std::memory_order_relaxed); }
    ClientAPI eClientAPI = ClientAPI::GLES;

    RMQueue* psTAQueue = nullptr;
    RMQueue* ps3DQueue = nullptr;
    RMQueue* psCDMQueue = nullptr;

    // What the next kick of each queue kind in the mask beside it must wait for.
    RMTask* psPendingTask = nullptr;
    uint32_t uPendingTaskKinds = 0;
    ZOLSRV_FENCE hPendingFence = kNoFence;
    uint32_t uPendingFenceKinds = 0;

    std::array<RMTask*, 2> apsSurfaceTasks{};
    PerJobKind<RMTask*> apsLastTasks{};                      // of the last kicked job that has a fence
    std::array<RMTask*, kFrameHistoryLength> FrameHistory{}; // newest first
    PerJobKind<RMJob*> apsLastJobs{};

    // By waiting kind and waited kind: the newest kick that has been waited for already.
    PerJobKind<PerJobKind<uint64_t>> auWaitedKicks{};

    ListLink<RMClientState> sClientLink;
    uint32_t uClientNumber = 0;

    // Kicks the open frame that holds an unkicked job.
    void (*pfnFlushUnkickedJob)(RMClientState& client, RMJobOwner* psOwner, JobKind eKind, uint32_t uTag) = nullptr;
};

using RMContextDestroyFunction = void (*)(RMClientState& client, RMResource& resource);
using RMDeviceDestroyFunction = void (*)(EGLScreenRecord& screen, RMResource& resource);

// One for each device, made by the window-system support library.
struct RMContext {
    Mutex hMutex;
    ZOLSRV_EVENT hGlobalEvent = nullptr;
    const uint32_t* puMarkerId = nullptr;
    uint32_t uDefaultThrottleDepth = 0;

    bool bWaitForJobFences = false;
    bool bAlwaysWaitForCompute = false;
    bool bCrossContextDependencies = false;

    IntrusiveList<RMQueue, &RMQueue::sLink> queues;
    uint32_t uQueueCount = 0;
    uint32_t uNextQueueId = 0;

    IntrusiveList<RMClientState, &RMClientState::sClientLink> clients;
    uint32_t uClientCounter = 0;

    IntrusiveList<RMResource, &RMResource::sInUseLink> resourcesInUse;
    IntrusiveList<RMResource, &RMResource::sPendingLink> pendingDestruction;

    IntrusiveList<RMTask, &RMTask::sLink> tasks; // newest first
    uint64_t uTaskCounter = 0;
    uint32_t uKicksSinceSweep = 0;

    RMPool<RMJob, &RMJob::sLink, 256> jobPool;
    RMPool<RMResourceUse, &RMResourceUse::sHeaderLink, 1024> usePool;
    uint64_t uGlobalKickCounter = 0;
    uint64_t uGlobalJobCounter = 0;

    // Contexts install these under the mutex.
    std::array<RMContextDestroyFunction, kDeferrableSubKindCount> apfnDestroyContextResource{};
    std::array<RMDeviceDestroyFunction, kDeferrableSubKindCount> apfnDestroyDeviceResource{};
    bool (*pfnClientsCompatible)(const RMClientState& a, const RMClientState& b) = nullptr;
};
