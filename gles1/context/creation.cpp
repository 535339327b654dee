// Making and unmaking a context. Creation is a list of steps, each of which either succeeds or leaves nothing behind;
// a failure undoes the steps before it in reverse.
#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "common/services/resource_manager.h"
#include "gles1/context/buffer_object.h"
#include "gles1/context/context.h"
#include "gles1/context/device_memory.h"
#include "gles1/context/extension_string.h"
#include "gles1/context/interface.h"
#include "gles1/draw/framebuffer.h"
#include "gles1/draw/schedule.h"
#include "gles1/texture/binding.h"
#include "platform/services/cache.h"
#include "platform/services/device.h"

#include <utility>

namespace {

// Only the support library knows what these mean.
constexpr uint32_t kRenderContextFlags = 0x31;
constexpr int32_t kRenderContextDefault = -1;

// The one circular buffer size that is not taken from a hint.
constexpr uint32_t kVertexTextureStateBufferSize = 4096;

// By UseCacheCoherentMemoryType.
constexpr MemAllocFlags kCpuSnooped = MemAlloc::CpuCacheIncoherent | MemAlloc::Snooped;
// The hint's value is the index, from 0 to 4. Entry 0 equals the defaults of BufferMemoryType.
constexpr BufferMemoryType kBufferMemoryTypes[] = {
    {},
    {.bFlushAfterWrite = false, .uFlags = kCpuSnooped | MemAlloc::GpuCacheCoherent},
    {.bFlushAfterWrite = true, .uFlags = MemAlloc::CpuCacheCoherent | MemAlloc::GpuCacheIncoherent},
    {.bFlushAfterWrite = false, .uFlags = MemAlloc::CpuCacheCoherent | MemAlloc::GpuCacheCoherent},
    {.bFlushAfterWrite = true, .uFlags = kCpuSnooped | MemAlloc::GpuCacheIncoherent},
};

// What cannot fail and needs no undoing.
void InitRecord(GLES1Context& gc, EGLScreenRecord& screen, const GLESContextAttributes& sAttributes)
{
    gc.psScreen = &screen;
    gc.hConnection = screen.hConnection;
    gc.psRMContext = screen.psRMContext;
    // Has to precede the InitResource calls below, which copy the client ID into the resources as
    // their owner.
    gc.uClientId = sAttributes.uClientId;
    gc.pfnFlushUnkickedJob = FlushUnkickedJobSurface;
    gc.sAttributes = sAttributes;

    FrameBufferObject& sWindow = gc.sFramebuffer.sDefault;
    sWindow.uStatus = GL_FRAMEBUFFER_COMPLETE_OES;
    // These point into the context itself, so it must stay at one address for its whole life. They
    // are set before any step that can fail, which keeps the rule that psDrawParams is never null.
    gc.psDrawParams = &sWindow.sDrawParams;
    gc.psReadParams = &sWindow.sReadParams;
    InitResource(gc, sWindow.sResource, ResourceSubKind::Framebuffer);
    InitResource(gc, gc.sArrays.sDefault.sResource, ResourceSubKind::VertexArray);
}

bool ReadHints(GLES1Context& gc)
{
    if (!GLESReadAppHints(gc.sAppHints))
        return false;
    // A hint of 5 or more is no error: it leaves the default memory type, the same as a hint of 0.
    if (gc.sAppHints.uUseCacheCoherentMemoryType < std::size(kBufferMemoryTypes))
        gc.sBufferMemoryType = kBufferMemoryTypes[gc.sAppHints.uUseCacheCoherentMemoryType];
    return true;
}

void FreeHints(GLES1Context& gc)
{
    FreeAppHintStrings(gc.sAppHints);
}

bool AcquireGlobalEvent(GLES1Context& gc)
{
    return ZOLSRVAcquireGlobalEventHandle(gc.hConnection, &gc.hGlobalEvent) == ZOLSRV_OK;
}

void ReleaseGlobalEvent(GLES1Context& gc)
{
    ZOLSRVReleaseGlobalEventHandle(gc.hConnection, std::exchange(gc.hGlobalEvent, nullptr));
}

bool CreateRenderContext(GLES1Context& gc)
{
    return KEGLInitRenderContext(gc.psScreen, &gc.hRenderContext, gc.sAttributes.uPriority, kRenderContextFlags, 0,
                                 kRenderContextDefault, kRenderContextDefault);
}

// True also when there is no render context, so a repeated call does no harm. The undo step drops
// the result; DeInitContext reports it.
bool DestroyRenderContext(GLES1Context& gc)
{
    TYXRenderContext* hRenderContext = std::exchange(gc.hRenderContext, nullptr);
    return !hRenderContext || TYXDestroyRenderContext(gc.hConnection, hRenderContext) == ZOLSRV_OK;
}

bool CreateScratch(GLES1Context& gc)
{
    gc.sProgram.psScratch = ScratchInit();
    return gc.sProgram.psScratch != nullptr;
}

void FreeScratch(GLES1Context& gc)
{
    gc.sProgram.psScratch.reset();
}

bool CreateVertexArrayNames(GLES1Context& gc)
{
    // Kept in the context and not in psSharedState, so SharedNames does not lead to it.
    gc.sArrays.psNames = CreateNamesArray(NameType::VertexArrayObject, nullptr);
    return gc.sArrays.psNames != nullptr;
}

void DestroyVertexArrayNames(GLES1Context& gc)
{
    DestroyNamesArray(gc, gc.sArrays.psNames);
}

// Separate from FreeProgramState because DeInitContext runs it much later, after the queues and
// circular buffers are gone. The undo step runs the two back to back.
void DestroyCompilerContext(GLES1Context& gc)
{
    if (gc.sProgram.hCorvex)
        ZOLCorvexDestroyContext(std::exchange(gc.sProgram.hCorvex, nullptr));
}

// The slots after the context's own hold the pool buffers of a surface, which are the support library's.
void DestroyCircularBuffers(GLES1Context& gc)
{
    const EventTracker tracker = TrackerFor(gc);
    // Slots still null are skipped, which lets CreateCircularBuffers call this when only some of
    // its buffers exist.
    for (CBUFBuffer* psBuffer : std::span(gc.apsBuffers).first(kFirstPoolBufferKind)) {
        if (psBuffer)
            CBUF_DestroyBuffer(psBuffer, tracker.uId, tracker.uClientId);
    }
    // Clears the pool slots as well. That only forgets the surface's buffers; the loop above did
    // not destroy them.
    gc.apsBuffers = {};
}

// Relies on earlier steps: the sizes come from ReadHints and the event handle from
// AcquireGlobalEvent.
bool CreateCircularBuffers(GLES1Context& gc)
{
    using enum CBufKind;
    const EGLScreenRecord& screen = *gc.psScreen;
    const GLES1AppHints& sHints = gc.sAppHints;
    const ScreenHeap sGeneralHeap{screen.hGeneralHeap, 0};
    // Each kind listed here must lie below kFirstPoolBufferKind, or DestroyCircularBuffers would
    // forget its buffer without destroying it.
    const struct {
        CBufKind eKind;
        ScreenHeap sHeap;
        uint32_t uSize;
    } asBuffers[] = {
        {DCE_ROOT_CTRL, sGeneralHeap, sHints.uDefaultVDMBufferSize},
        {DCE_CTRL, screen.sControlStreamHeap, sHints.uDefaultVDMBufferSize},
        {SIG_ARG, sGeneralHeap, sHints.uDefaultVDMBufferSize},
        {VERTEX_DATA, sGeneralHeap, sHints.uDefaultVertexBufferSize},
        {INDEX_DATA, sGeneralHeap, sHints.uDefaultIndexBufferSize},
        {PDS_VERT, screen.sPDSHeap, sHints.uDefaultPDSVertBufferSize},
        {GEOM_STATE, sGeneralHeap, sHints.uDefaultPPPBufferSize},
        {TEX_STATE_VERTEX, screen.sTextureStateHeap, kVertexTextureStateBufferSize},
    };

    for (const auto& [eKind, sHeap, uSize] : asBuffers) {
        gc.apsBuffers[eKind] =
            CBUF_CreateBuffer(screen, eKind, sHeap.hHeap, sHeap.uBase, gc.hGlobalEvent, uSize, TrackerFor(gc));
        // The failed slot holds null. If the fourth buffer fails, for example, the three before it
        // are destroyed and the rest were never touched.
        if (!gc.apsBuffers[eKind]) {
            NJ_ERROR("InitContext: Failed to create buffer %u", ToUnderlying(eKind));
            DestroyCircularBuffers(gc);
            return false;
        }
    }
    return true;
}

// Describes one hash table of ProgramState through a member pointer, so that creation and
// destruction walk the same list and cannot drift apart.
struct VariantCache {
    HashTable ProgramState::*psTable;
    HashDestroyFunction pfnDestroy;
    const char* pszFailure;
};

constexpr VariantCache kVariantCaches[] = {
    {&ProgramState::sFFTNLTable, DestroyFFTNLShader, "InitContext: HashTableCreate for FFTNL failed"},
    {&ProgramState::sFFTBTable, DestroyFFBShader, "InitContext: HashTableCreate for FFTB failed"},
    {&ProgramState::sPDSFragVariantTable, DestroyPDSFragVariant,
     "InitContext: HashTableCreate for PDSFragVariant failed"},
    {&ProgramState::sClearAccumVariantTable, DestroySpecialObjectVariant,
     "InitContext: ClearAccumVariantHashTable HashTableCreate failed"},
};

// Covers the whole list, even after CreateVariantCaches stopped part of the way. HashTableDestroy
// therefore also meets tables that were never created.
void DestroyVariantCaches(GLES1Context& gc)
{
    for (size_t i = std::size(kVariantCaches); i-- > 0;)
        HashTableDestroy(&gc, gc.sProgram.*kVariantCaches[i].psTable);
}

bool CreateVariantCaches(GLES1Context& gc)
{
    for (const VariantCache& sCache : kVariantCaches) {
        if (!HashTableCreate(gc.sProgram.*sCache.psTable, sCache.pfnDestroy)) {
            NJ_ERROR("%s", sCache.pszFailure);
            DestroyVariantCaches(gc);
            return false;
        }
    }
    return true;
}

bool CreateDefaultTextures(GLES1Context& gc)
{
    if (CreateTextureState(gc))
        return true;
    // RunSteps does not undo the step that failed, so a half-made texture state has to be freed
    // here.
    FreeTextureState(gc);
    return false;
}

void FreeBindings(GLES1Context& gc)
{
    ReleaseBufferBindings(gc);
    FreeFrameBufferBindings(gc);
    FreeVertexArrayObjectState(gc);
}

// The string is a member and goes away with the context, which is why this step has no undo.
bool CreateExtensionString(GLES1Context& gc)
{
    return TryAllocating([&] { gc.extensions = BuildExtensionString(gc); });
}

bool CreateCacheOpBatch(GLES1Context& gc)
{
    return ZOLSRVCacheOpBatchCreate(gc.hConnection, &gc.hCacheOpBatch) == ZOLSRV_OK;
}

void DestroyCacheOpBatch(GLES1Context& gc)
{
    ZOLSRVCacheOpBatchDestroy(std::exchange(gc.hCacheOpBatch, nullptr));
}

// Copes with a missing queue and leaves both pointers null, so it can follow a half-failed
// creation. WaitForOwnQueues must not run after it, as that dereferences both.
void DestroyQueues(GLES1Context& gc)
{
    for (RMQueue** ppsQueue : {&gc.psTAQueue, &gc.ps3DQueue}) {
        if (*ppsQueue)
            RM_DestroyQueue(gc, std::exchange(*ppsQueue, nullptr));
    }
}

// Vertex array objects own nothing on the device.
void EmptyCallback(RMClientState&, RMResource&) {}

bool JoinResourceManager(GLES1Context& gc)
{
    gc.psTAQueue = RM_CreateQueue(gc, JobKind::TA, gc.uClientId, &gc);
    gc.ps3DQueue = RM_CreateQueue(gc, JobKind::Render3D, gc.uClientId, &gc);
    // Registration comes only after both queues exist, so this failure has just the queues to give
    // back and no RM_ReleaseContext to call.
    if (!gc.psTAQueue || !gc.ps3DQueue) {
        DestroyQueues(gc);
        return false;
    }
    RM_RegisterContext(gc);

    RMContext& rm = *gc.psRMContext;
    // The resource manager's record is the screen's and is reached by its other contexts, hence
    // the lock. Each context that joins here stores the same two callbacks, so repeating the
    // writes changes nothing.
    const ScopedLock lock(rm.hMutex);
    gc.ps3DQueue->psPartner = gc.psTAQueue;
    rm.apfnDestroyContextResource[ToUnderlying(ResourceSubKind::VertexArray)] = EmptyCallback;
    rm.pfnClientsCompatible = SharedStateCompatible;
    return true;
}

void LeaveResourceManager(GLES1Context& gc)
{
    DestroyQueues(gc);
    RM_ReleaseContext(gc);
}

// FreeProgramState frees them.
bool InitSpecialUSCCodeBlocks(GLES1Context& gc)
{
    // If the second call fails, the blocks of the first remain until the undo of InitProgramState,
    // which runs because that step comes earlier in the list.
    return InitAccumCodeBlocks(gc) && InitClearCodeBlocks(gc);
}

// One reversible piece of creation. When pfnCreate returns false it must have cleaned up after
// itself, as its own pfnUndo is then not called.
struct CreationStep {
    bool (*pfnCreate)(GLES1Context& gc);
    // Null when the step has nothing of its own to undo.
    void (*pfnUndo)(GLES1Context& gc);
    const char* pszFailure; // Null when the step words its own.
};

// These run before the share group is entered and are undone after it is left.
constexpr CreationStep kDeviceSteps[] = {
    {ReadHints, FreeHints, "InitContext: Invalid apphint state detected"},
    {AcquireGlobalEvent, ReleaseGlobalEvent, "Could not acquire handle to global event object."},
    {CreateRenderContext, [](GLES1Context& gc) { DestroyRenderContext(gc); },
     "InitContext: KEGLInitRenderContext failed"},
    {CreateScratch, FreeScratch, "InitContext: ScratchInit failed"},
};

// These need the share group.
constexpr CreationStep kStateSteps[] = {
    {CreateVertexArrayNames, DestroyVertexArrayNames, "InitContext: Couldn't create unshareable names array 0"},
    {InitTransformState, FreeTransformState, "InitContext: Couldn't initialise transform state"},
    {InitLightingState, FreeLightingState, "InitContext: Couldn't initialise lighting state"},
    {InitProgramState, [](GLES1Context& gc) { FreeProgramState(gc), DestroyCompilerContext(gc); },
     "InitContext: Couldn't initialise program state"},
    {CreateCircularBuffers, DestroyCircularBuffers, nullptr},
    {CreateVariantCaches, DestroyVariantCaches, nullptr},
    {CreateDefaultTextures, [](GLES1Context& gc) { FreeBindings(gc), FreeTextureState(gc); },
     "InitContext: CreateTextureState failed"},
    {CreateExtensionString, nullptr, "InitContext: Failed to create extension string"},
    {CreateCacheOpBatch, DestroyCacheOpBatch, "InitContext: ZOLSRVCacheOpBatchCreate failed"},
    {CreateFBCDescriptorState, FreeFBCDescriptors, "InitContext: CreateFBCDescriptorState failed"},
    {JoinResourceManager, LeaveResourceManager, "InitContext: Failed to create the hardware queues"},
    {InitSpecialUSCCodeBlocks, nullptr, "InitContext: InitSpecialUSCCodeBlocks failed"},
};

void UndoSteps(GLES1Context& gc, std::span<const CreationStep> asSteps)
{
    // Counts down without letting the unsigned index wrap: three steps are undone as 2, 1, 0, and
    // an empty span runs no pass.
    for (size_t i = asSteps.size(); i-- > 0;) {
        if (asSteps[i].pfnUndo)
            asSteps[i].pfnUndo(gc);
    }
}

// All of them or none.
bool RunSteps(GLES1Context& gc, std::span<const CreationStep> asSteps)
{
    for (size_t i = 0; i < asSteps.size(); i++) {
        bool bDone = false;
        // A step fails either when TryAllocating reports false or when the step itself returns
        // false, so both answers are needed.
        if (TryAllocating([&] { bDone = asSteps[i].pfnCreate(gc); }) && bDone)
            continue;
        if (asSteps[i].pszFailure)
            NJ_ERROR("%s", asSteps[i].pszFailure);
        // The failed step is left out. If CreateCircularBuffers fails, at index 4 of kStateSteps,
        // the undo starts with the program state at index 3 and ends with the vertex array names
        // at 0.
        UndoSteps(gc, asSteps.first(i));
        return false;
    }
    return true;
}

bool EnterShareGroup(GLES1Context& gc, const GLES1Context* psShareContext)
{
    if (psShareContext)
        JoinSharedState(gc, *psShareContext->psSharedState);
    else if (!CreateSharedState(gc))
        NJ_ERROR("InitContext: CreateSharedState failed");
    // Both branches are judged by the pointer they should have set. A context given to share with
    // must already have its shared state, as it is dereferenced above.
    return gc.psSharedState != nullptr;
}

bool InitContext(GLES1Context& gc, const GLES1Context* psShareContext)
{
    if (!RunSteps(gc, kDeviceSteps))
        return false;
    // A failing RunSteps has already undone its own list, so only the share group and the device
    // steps remain. This path is also taken with psSharedState still null, when entering the group
    // is what failed.
    if (!EnterShareGroup(gc, psShareContext) || !RunSteps(gc, kStateSteps)) {
        FreeContextSharedState(gc);
        UndoSteps(gc, kDeviceSteps);
        return false;
    }
    // Relaxed order will do, since the filter is a single value that announces no other data.
    gc.uEventFilter.store(ZOLSRVGetClientEventFilter(gc.hConnection, EventClass::GLES), std::memory_order_relaxed);
    return true;
}

// Both queues must exist, so this suits only a fully created context whose queues are not yet
// destroyed.
void WaitForOwnQueues(GLES1Context& gc)
{
    WaitForSingleHWQueue(gc, *gc.psTAQueue);
    WaitForSingleHWQueue(gc, *gc.ps3DQueue);
}

// Not quite the reverse of creation: dropping objects can still kick work, which needs the queues and the buffers.
bool DeInitContext(GLES1Context& gc)
{
    // A failure is noted and teardown goes on, so that one bad step does not keep the remaining
    // resources alive.
    bool bClean = true;

    // Lets work already queued finish before the objects that it may use are freed.
    WaitForOwnQueues(gc);
    DestroyVariantCaches(gc);
    FreeTransformState(gc);
    FreeLightingState(gc);
    FreeProgramState(gc);
    if (!FreeTextureState(gc)) {
        NJ_ERROR("DeInitContext: FreeTextureState failed");
        bClean = false;
    }
    FreeBindings(gc);
    FreeFBCDescriptors(gc);

    // Waits again for whatever the frees above have kicked. This is the last chance, as
    // DestroyQueues follows.
    WaitForOwnQueues(gc);
    DestroyVertexArrayNames(gc);
    FreeContextSharedState(gc);
    DestroyQueues(gc);
    FreeScratch(gc);
    DestroyCacheOpBatch(gc);
    // Comes after the queues are gone and before ReleaseGlobalEvent, because the buffers were
    // created with that event's handle.
    DestroyCircularBuffers(gc);
    RM_ReleaseContext(gc);
    DestroyCompilerContext(gc);
    if (!DestroyRenderContext(gc)) {
        NJ_ERROR("DeInitContext: TYXDestroyRenderContext failed");
        bClean = false;
    }
    ReleaseGlobalEvent(gc);
    FreeHints(gc);
    return bClean;
}

} // namespace

// Writes *ppsContext only on success. On failure InitContext has already undone its steps, so the
// unique_ptr has just the record to delete. psShareContext may be null, which gives the context a
// share group of its own.
bool GLESCreateGC(EGLScreenRecord* psScreen, GLES1Context** ppsContext, const GLESContextAttributes* psAttributes,
                  GLES1Context* psShareContext)
{
    std::unique_ptr<GLES1Context> psContext = TryNew<GLES1Context>();
    if (!psContext) {
        NJ_ERROR("GLESCreateGC: Can't alloc memory for the gc");
        return false;
    }

    // The creation steps read the screen, connection and attributes from the record, so it has to
    // be filled first.
    InitRecord(*psContext, *psScreen, *psAttributes);
    if (!InitContext(*psContext, psShareContext)) {
        NJ_ERROR("GLESCreateGC: Failed to init the gc");
        return false;
    }
    *ppsContext = psContext.release();
    return true;
}

bool GLESDestroyGC(GLES1Context* psContext)
{
    // Takes ownership, so the memory is released whatever the result. After false the pointer is
    // just as dead as after true. It must not be null.
    const std::unique_ptr<GLES1Context> psOwned(psContext);
    if (DeInitContext(*psOwned))
        return true;
    NJ_ERROR("GLESDestroyGC: Failed to deinit the gc");
    return false;
}
