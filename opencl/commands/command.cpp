/*
 * Carries an enqueued command from its construction to its release, and answers questions about
 * its type, its dependencies and how it ends. A command starts with one user; each hold adds
 * another together with an event reference, and the drop that reaches zero frees the payload and
 * the list of memory in use. The references in asMemObjects stay until the destructor, which
 * lowers the queue's count of live commands last. Dependencies are gathered before the command
 * joins its queue and copied out under its mutex later.
 */
#include "opencl/commands/command.h"

#include "opencl/commands/event.h"
#include "opencl/commands/queue.h"
#include "opencl/memory/mem_object.h"

#include <algorithm>

namespace {

struct CommandTypeName {
    cl_command_type eType;
    const char* pszName;
};

// Searched from front to back, so the order carries no meaning; a type without a row is reported
// as unknown.
constexpr CommandTypeName OCL_CommandTypeNames[] = {
    {CL_COMMAND_NDRANGE_KERNEL, "NDRANGE_KERNEL"},
    {CL_COMMAND_TASK, "TASK"},
    {CL_COMMAND_NATIVE_KERNEL, "NATIVE_KERNEL"},
    {CL_COMMAND_READ_BUFFER, "READ_BUFFER"},
    {CL_COMMAND_WRITE_BUFFER, "WRITE_BUFFER"},
    {CL_COMMAND_COPY_BUFFER, "COPY_BUFFER"},
    {CL_COMMAND_READ_IMAGE, "READ_IMAGE"},
    {CL_COMMAND_WRITE_IMAGE, "WRITE_IMAGE"},
    {CL_COMMAND_COPY_IMAGE, "COPY_IMAGE"},
    {CL_COMMAND_COPY_IMAGE_TO_BUFFER, "COPY_IMAGE_TO_BUFFER"},
    {CL_COMMAND_COPY_BUFFER_TO_IMAGE, "COPY_BUFFER_TO_IMAGE"},
    {CL_COMMAND_MAP_BUFFER, "MAP_BUFFER"},
    {CL_COMMAND_MAP_IMAGE, "MAP_IMAGE"},
    {CL_COMMAND_UNMAP_MEM_OBJECT, "UNMAP_MEM_OBJECT"},
    {CL_COMMAND_MARKER, "MARKER"},
    {CL_COMMAND_ACQUIRE_GL_OBJECTS, "ACQUIRE_GL_OBJECTS"},
    {CL_COMMAND_RELEASE_GL_OBJECTS, "RELEASE_GL_OBJECTS"},
    {CL_COMMAND_READ_BUFFER_RECT, "READ_BUFFER_RECT"},
    {CL_COMMAND_WRITE_BUFFER_RECT, "WRITE_BUFFER_RECT"},
    {CL_COMMAND_COPY_BUFFER_RECT, "COPY_BUFFER_RECT"},
    {CL_COMMAND_USER, "USEREVENT"},
    {CL_COMMAND_BARRIER, "BARRIER"},
    {CL_COMMAND_MIGRATE_MEM_OBJECTS, "MIGRATE_MEM_OBJECTS"},
    {CL_COMMAND_FILL_BUFFER, "FILL_BUFFER"},
    {CL_COMMAND_FILL_IMAGE, "FILL_IMAGE"},
    {CL_COMMAND_SVM_FREE, "SVM_FREE"},
    {CL_COMMAND_SVM_MEMCPY, "SVM_MEMCPY"},
    {CL_COMMAND_SVM_MEMFILL, "SVM_MEMFILL"},
    {CL_COMMAND_SVM_MAP, "SVM_MAP"},
    {CL_COMMAND_SVM_UNMAP, "SVM_UNMAP"},
    {CL_COMMAND_COMMAND_BUFFER_KHR, "COMMAND_BUFFER"},
    {CL_COMMAND_ACQUIRE_EGL_OBJECTS_KHR, "ACQUIRE_EGL_OBJECTS"},
    {CL_COMMAND_RELEASE_EGL_OBJECTS_KHR, "RELEASE_EGL_OBJECTS"},
    {CL_COMMAND_SEMAPHORE_WAIT_KHR, "SEMAPHORE_WAIT"},
    {CL_COMMAND_SEMAPHORE_SIGNAL_KHR, "SEMAPHORE_SIGNAL"},
    {CL_COMMAND_ACQUIRE_GRALLOC_OBJECTS_QAV, "ACQUIRE_GRALLOC_OBJECTS"},
    {CL_COMMAND_RELEASE_GRALLOC_OBJECTS_QAV, "RELEASE_GRALLOC_OBJECTS"},
    {CL_COMMAND_GENERATE_MIPMAP_QAV, "GENERATE_MIPMAP"},
    {CL_COMMAND_WAIT_FOR_EVENTS_QAV, "WAIT_FOR_EVENTS"},
};

// A marker is no kernel launch, so bGPUCommand misses it and its type has to be tested.
bool GoesIntoControlStream(const OCL_Command& sCommand)
{
    return sCommand.bGPUCommand || sCommand.eType == CL_COMMAND_MARKER;
}

} // namespace

void OCL_ThrowPayloadFailure()
{
    NJ_ERROR("Allocation of command union data failed");
    throw std::bad_alloc();
}

OCL_Command::OCL_Command(OCL_CommandQueue* psOwner, cl_command_type eCommandType)
    : psQueue(psOwner), eType(eCommandType)
{
    if (psQueue)
        ++psQueue->uLiveCommands;
}

// The queue can go as soon as the count falls, and the context with it.
OCL_Command::~OCL_Command()
{
    // Members would otherwise be destroyed after this body, when the count has already fallen and
    // the queue may be gone.
    psPayload.reset();
    asMemObjects.clear();
    sTransferFence.Reset();
    hMutex.Destroy();
    if (psQueue)
        --psQueue->uLiveCommands;
}

void OCL_DropCommandUser(OCL_Command& sCommand)
{
    // With two holds the count is 3, so the third drop releases, whichever of the event and the
    // holds comes last.
    if (--sCommand.uUsers != 0)
        return;
    sCommand.psPayload.reset();
    sCommand.asUsedMemObjects.clear();
}

OCL_CommandHold::OCL_CommandHold(OCL_Command& sCommand) : m_event(sCommand.psEvent)
{
    ++sCommand.uUsers;
}

OCL_CommandHold& OCL_CommandHold::operator=(OCL_CommandHold&& other) noexcept
{
    // The old hold moves into a local, so its user is dropped on return, after the new event is in
    // place.
    OCL_CommandHold previous(std::move(*this));
    m_event = std::move(other.m_event);
    return *this;
}

OCL_CommandHold::~OCL_CommandHold()
{
    // The body runs before m_event is destroyed, so the event still keeps the command alive during
    // the drop.
    if (m_event)
        OCL_DropCommandUser(**this);
}

// Gives up the reference without lowering either count, so each detached command needs one Adopt.
// The hold must not be empty.
OCL_Command* OCL_CommandHold::Detach()
{
    return m_event.Detach()->psCommand.get();
}

OCL_CommandHold OCL_CommandHold::Adopt(OCL_Command& sCommand)
{
    OCL_CommandHold hold;
    hold.m_event = OCL_EventRef::Adopt(sCommand.psEvent);
    return hold;
}

OCL_Command& OCL_CommandHold::operator*() const
{
    return *m_event->psCommand;
}

const char* OCL_GetCommandTypeName(const OCL_Command* psCommand)
{
    if (!psCommand)
        return "Null command";
    // The type is loaded once, so a rename during the search cannot mix two values.
    const auto* psEntry = std::ranges::find(OCL_CommandTypeNames, psCommand->eType.load(), &CommandTypeName::eType);
    return psEntry != std::end(OCL_CommandTypeNames) ? psEntry->pszName : "Unknown command type";
}

// If bGPUSignalled is unset, neither this nor OCL_IsFenceCompletedCommand holds; if it is set,
// exactly one does.
bool OCL_IsSyncObjectCommand(const OCL_Command& sCommand)
{
    return sCommand.psEvent->bGPUSignalled && GoesIntoControlStream(sCommand);
}

bool OCL_IsFenceCompletedCommand(const OCL_Command& sCommand)
{
    return sCommand.psEvent->bGPUSignalled && !GoesIntoControlStream(sCommand);
}

bool OCL_AddCommandMemObject(OCL_Command& sCommand, OCL_MemObject& sMem)
{
    return TryAllocating([&] {
        sCommand.asMemObjects.emplace_back(&sMem);
        sCommand.asUsedMemObjects.emplace_back(&sMem);
    });
}

void OCL_AddMemObjectDependency(OCL_Command& sEarlier, OCL_Command& sNew)
{
    OCL_Event* psEarlier = sEarlier.psEvent;
    std::vector<OCL_EventRef>& asAwaited = sNew.asAwaitedEvents;
    // A failed event has a negative status, not CL_COMPLETE, so it is still added and passes its
    // failure on.
    if (psEarlier->Status() != CL_COMPLETE &&
        std::find(asAwaited.begin(), asAwaited.end(), psEarlier) == asAwaited.end())
        asAwaited.emplace_back(psEarlier);
}

std::vector<OCL_EventRef> OCL_GetAwaitedEvents(const OCL_Command& sCommand)
{
    // The copied references keep the events alive after the lock is gone.
    const ScopedLock lock(sCommand.hMutex);
    return sCommand.asAwaitedEvents;
}
