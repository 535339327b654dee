/*
 * Exercises the semaphore entry points of the OpenCL Khronos extension from enqueue to descriptor
 * export, and checks the status codes and event states that a client would see. The fixture's
 * helpers enqueue one signal or one wait and hand back its event, so the tests follow progress
 * through events instead of looking inside the semaphore. Where a signal has to stay pending, a
 * user event is put in its wait list and completed later; that gate must be set before the test
 * blocks on anything behind it. Refusals are checked together with their side effects: a refused
 * call may neither signal a semaphore nor consume its signal.
 */
#include "tests/support/cl/command_fixture.h"

#include <poll.h>
#include <unistd.h>

#include <optional>

namespace {

// The helpers expect the enqueue itself to succeed, so an error that a test wants to see must come
// from the returned event or from a direct call of the entry point.
class Semaphores : public CommandTest {
protected:
    // The commands in waits hold the signal back; a test passes a user event here to keep the
    // semaphore unsignalled for as long as it likes.
    cl_event Signal(cl_command_queue queue, cl_semaphore_khr semaphore, const std::vector<cl_event>& waits = {})
    {
        cl_event event = nullptr;
        // The payload list is null because a binary semaphore takes no values. An empty wait list
        // has to arrive as count 0 with a null pointer, since OpenCL refuses a count and a list
        // that disagree.
        EXPECT_CL(CL_EXTENSION(clEnqueueSignalSemaphoresKHR)(queue, 1, &semaphore, nullptr, Count(waits), List(waits),
                                                             &event));
        return Own(event);
    }

    // On an in-order queue this wait also holds up every later command of that queue, so the
    // matching signal must come from another queue or be enqueued earlier.
    cl_event Await(cl_command_queue queue, cl_semaphore_khr semaphore)
    {
        cl_event event = nullptr;
        EXPECT_CL(CL_EXTENSION(clEnqueueWaitSemaphoresKHR)(queue, 1, &semaphore, nullptr, 0, nullptr, &event));
        return Own(event);
    }

    // Returns the raw status because most callers want a refusal. After a success the caller owns
    // the descriptor in iFd and closes it.
    cl_int Export(cl_semaphore_khr semaphore, int& iFd,
                  cl_external_semaphore_handle_type_khr uType = CL_SEMAPHORE_HANDLE_SYNC_FD_KHR)
    {
        return CL_EXTENSION(clGetSemaphoreHandleForTypeKHR)(semaphore, Device(), uType, sizeof(iFd), &iFd, nullptr);
    }

    // The 0 here ends the list of handle types, not the property list; CreateSemaphore appends the
    // semaphore type and the final 0 itself.
    static constexpr cl_semaphore_properties_khr kExportable[] = {CL_SEMAPHORE_EXPORT_HANDLE_TYPES_KHR,
                                                                  CL_SEMAPHORE_HANDLE_SYNC_FD_KHR, 0};
    cl_semaphore_khr CreateExportable() { return CreateSemaphore({std::begin(kExportable), std::end(kExportable)}); }
};

// A timeout of 0 makes poll answer for this instant without blocking. A sync descriptor turns
// readable when its fence signals. Ask only while the descriptor is open, because poll also counts
// a closed one as an event and returns 1.
bool IsReadable(int iFd)
{
    pollfd request{iFd, POLLIN, 0};
    return poll(&request, 1, 0) == 1;
}

TEST_F(Semaphores, EachWaitConsumesOneSignalEvenWhenItComesFirst)
{
    // One semaphore serves both rounds, so a signal left over from the first would let a wait of
    // the second end too early.
    const cl_semaphore_khr semaphore = CreateSemaphore();
    for (const cl_queue_properties uOrder : {cl_queue_properties{0}, kOutOfOrder}) {
        // The waiter is a queue of its own: on an in-order Queue() the signal would stand behind
        // the wait that needs it.
        const cl_command_queue waiter = CreateQueue({CL_QUEUE_PROPERTIES, uOrder});
        const cl_event first = Await(waiter, semaphore);
        Signal(Queue(), semaphore);
        EXPECT_EQ(Wait(first), CL_COMPLETE);

        // The first wait has used up the only signal, so this one must stay pending until another
        // arrives.
        const cl_event second = Await(waiter, semaphore);
        const cl_event gate = UserEvent();
        // An out-of-order queue may run the signal ahead of the wait enqueued before it, so that
        // round uses the waiter itself. In the in-order round this would deadlock, hence Queue().
        Signal(uOrder ? waiter : Queue(), semaphore, {gate});
        // Unrelated work runs to its end first, so that the status read next is not merely read
        // too soon.
        EXPECT_EQ(Wait(Marker(CreateQueue())), CL_COMPLETE);
        EXPECT_EQ(StatusOf(second), CL_SUBMITTED);
        EXPECT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
        EXPECT_EQ(Wait(second), CL_COMPLETE);
    }
}

TEST_F(Semaphores, ExportedDescriptorSignalsAndCanBeImported)
{
    sim::CaptureMessages();
    const cl_semaphore_khr semaphore = CreateExportable();
    int iFd = -1;
    // Nothing has been signalled yet, so there is no fence that a sync descriptor could stand for.
    EXPECT_EQ(Export(semaphore, iFd), CL_INVALID_OPERATION);
    const cl_event gate = UserEvent();
    // The gate keeps the signal pending, which makes the exported fence one that has not signalled
    // yet.
    Signal(Queue(), semaphore, {gate});
    ASSERT_CL(Export(semaphore, iFd));
    // Exporting a sync descriptor consumes the signal just as a wait does, so a second export
    // finds nothing.
    EXPECT_EQ(Export(semaphore, iFd), CL_INVALID_OPERATION);

    // The new semaphore takes its state from the descriptor, so the wait hangs on the gated signal
    // without any link to the first semaphore. The descriptor is still polled and closed below.
    const cl_event imported = Await(CreateQueue(), CreateSemaphore({CL_SEMAPHORE_HANDLE_SYNC_FD_KHR, cl_ulong(iFd)}));
    EXPECT_FALSE(IsReadable(iFd));
    EXPECT_EQ(StatusOf(imported), CL_SUBMITTED);
    EXPECT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
    EXPECT_EQ(Wait(imported), CL_COMPLETE);
    // The event's completion does not promise that the descriptor is readable at that very moment,
    // so this polls.
    EXPECT_TRUE(Eventually([&] { return IsReadable(iFd); }));
    close(iFd);
}

// Only the handle type named at creation is exported; a refusal leaves the signal for the next wait.
TEST_F(Semaphores, ExportAnswersOnlyTheHandleTypeNamedAtCreation)
{
    sim::CaptureMessages();
    const cl_semaphore_khr exportable = CreateExportable(), closed = CreateSemaphore();
    // Both signals finish before any export is tried. Without a signal the refusal would be
    // CL_INVALID_OPERATION, which would hide the check of the type.
    Wait(Signal(Queue(), exportable));
    Wait(Signal(Queue(), closed));
    int iFd = -1;
    // Beside a semaphore without export types, the rows use values close to the right one, with 1
    // added or a further bit set, to catch a check that tests bits instead of comparing whole
    // values.
    const struct {
        cl_semaphore_khr semaphore;
        cl_external_semaphore_handle_type_khr uType;
    } kRefused[] = {
        {closed, CL_SEMAPHORE_HANDLE_SYNC_FD_KHR},
        {exportable, CL_SEMAPHORE_HANDLE_OPAQUE_FD_KHR},
        {exportable, CL_SEMAPHORE_HANDLE_SYNC_FD_KHR + 1},
        {exportable, CL_SEMAPHORE_HANDLE_SYNC_FD_KHR | 0x100},
        {exportable, 8},
    };
    for (const auto& c : kRefused)
        EXPECT_EQ(Export(c.semaphore, iFd, c.uType), CL_INVALID_VALUE) << std::hex << c.uType;
    // A payload of 1 means that the signal is still there: none of the refusals consumed it.
    const auto query = CL_EXTENSION(clGetSemaphoreInfoKHR);
    for (const cl_semaphore_khr semaphore : {exportable, closed})
        EXPECT_EQ(Info<cl_ulong>(query, semaphore, CL_SEMAPHORE_PAYLOAD_KHR), 1u);
    ASSERT_CL(Export(exportable, iFd));
    EXPECT_TRUE(Eventually([&] { return IsReadable(iFd); }));
    close(iFd);
}

// A signal that fails still releases the waits on its semaphore; otherwise one failed command
// would block other queues for good.
TEST_F(Semaphores, FailedSignalLeavesNoWaitHanging)
{
    const cl_semaphore_khr semaphore = CreateSemaphore();
    const cl_event gate = UserEvent();
    const cl_event signal = Signal(Queue(), semaphore, {gate});
    const cl_event wait = Await(CreateQueue(), semaphore);
    // A negative status on a user event ends the commands waiting for it with an error. The signal
    // passes on the same -3, while the wait on the semaphore completes normally.
    EXPECT_CL(clSetUserEventStatus(gate, -3));
    EXPECT_EQ(Wait(signal), -3);
    EXPECT_EQ(Wait(wait), CL_COMPLETE);

    // Now the enqueue succeeds and the signal fails only when it is carried out, so the error
    // shows in its event.
    sim::FailCall("ZOLSRVSWTimelineAdvanceI");
    EXPECT_EQ(Wait(Signal(Queue(), semaphore)), CL_OUT_OF_RESOURCES);
    EXPECT_EQ(Wait(Await(Queue(), semaphore)), CL_COMPLETE);
}

TEST_F(Semaphores, CreationAnswersEachBadContextAndListWithItsOwnError)
{
    sim::CaptureMessages();
    using List = std::vector<cl_semaphore_properties_khr>;
    // Typed constants spare the braced lists below a cast in each row, as converting values of
    // another type could count as narrowing.
    constexpr cl_semaphore_properties_khr kType = CL_SEMAPHORE_TYPE_KHR;
    constexpr cl_semaphore_properties_khr kBinary = CL_SEMAPHORE_TYPE_BINARY_KHR;
    constexpr cl_semaphore_properties_khr kDevices = CL_SEMAPHORE_DEVICE_HANDLE_LIST_KHR;
    constexpr cl_semaphore_properties_khr kEnd = CL_SEMAPHORE_DEVICE_HANDLE_LIST_END_KHR;
    constexpr cl_semaphore_properties_khr kExport = CL_SEMAPHORE_EXPORT_HANDLE_TYPES_KHR;
    const auto device = reinterpret_cast<cl_semaphore_properties_khr>(Device());
    // A live handle of another kind, so the refusal must come from checking what the object is and
    // not from a null test.
    const auto notDevice = reinterpret_cast<cl_semaphore_properties_khr>(Context());
    // std::nullopt passes a null list, which differs from List{0}, a list that ends at once. A
    // list with only devices lacks the type and gets CL_INVALID_VALUE, while an unknown or
    // repeated name gets CL_INVALID_PROPERTY and a wrong, missing or repeated device
    // CL_INVALID_DEVICE.
    const struct {
        cl_context context;
        std::optional<List> list;
        cl_int iError;
    } kCases[] = {
        {nullptr, List{kType, kBinary, 0}, CL_INVALID_CONTEXT},
        {reinterpret_cast<cl_context>(Queue()), List{kType, kBinary, 0}, CL_INVALID_CONTEXT},
        {Context(), std::nullopt, CL_INVALID_VALUE},
        {Context(), List{0}, CL_INVALID_VALUE},
        {Context(), List{kDevices, device, kEnd, 0}, CL_INVALID_VALUE},
        {Context(), List{kType, 2, 0}, CL_INVALID_PROPERTY},
        {Context(), List{kType, kBinary, kType, kBinary, 0}, CL_INVALID_PROPERTY},
        {Context(), List{kType, kBinary, CL_SEMAPHORE_CONTEXT_KHR, 0, 0}, CL_INVALID_PROPERTY},
        {Context(), List{0x1234, 1, kType, kBinary, 0}, CL_INVALID_PROPERTY},
        {Context(), List{kType, kBinary, kDevices, device, kEnd, kDevices, device, kEnd, 0}, CL_INVALID_PROPERTY},
        {Context(), List{kType, kBinary, CL_SEMAPHORE_EXPORT_HANDLE_TYPES_KHR, CL_SEMAPHORE_HANDLE_OPAQUE_FD_KHR, 0, 0},
         CL_INVALID_PROPERTY},
        {Context(), List{kType, kBinary, kExport, 0, kExport, CL_SEMAPHORE_HANDLE_SYNC_FD_KHR, 0, 0},
         CL_INVALID_PROPERTY},
        {Context(), List{kType, kBinary, kDevices, kEnd, 0}, CL_INVALID_DEVICE},
        {Context(), List{kType, kBinary, kDevices, device, device, kEnd, 0}, CL_INVALID_DEVICE},
        {Context(), List{kType, kBinary, kDevices, notDevice, kEnd, 0}, CL_INVALID_DEVICE},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(c.list));
        // Starts as success, so a refusal that returns null without writing a code fails the
        // comparison.
        cl_int err = CL_SUCCESS;
        EXPECT_EQ(CL_EXTENSION(clCreateSemaphoreWithPropertiesKHR)(c.context, c.list ? c.list->data() : nullptr, &err),
                  nullptr);
        EXPECT_EQ(err, c.iError);
    }
}

TEST_F(Semaphores, AnswersItsDevicesTypesAndExportTypes)
{
    const auto query = CL_EXTENSION(clGetSemaphoreInfoKHR);
    EXPECT_EQ(Info<cl_semaphore_type_khr>(clGetDeviceInfo, Device(), CL_DEVICE_SEMAPHORE_TYPES_KHR),
              cl_semaphore_type_khr{CL_SEMAPHORE_TYPE_BINARY_KHR});
    EXPECT_EQ(Info<cl_semaphore_type_khr>(clGetPlatformInfo, Platform(), CL_PLATFORM_SEMAPHORE_TYPES_KHR),
              cl_semaphore_type_khr{CL_SEMAPHORE_TYPE_BINARY_KHR});

    const auto device = reinterpret_cast<cl_semaphore_properties_khr>(Device());
    const std::vector<cl_semaphore_properties_khr> withDevice = {CL_SEMAPHORE_DEVICE_HANDLE_LIST_KHR, device,
                                                                 CL_SEMAPHORE_DEVICE_HANDLE_LIST_END_KHR};
    // The earlier revision of the extension named the list as memory properties do.
    const std::vector<cl_semaphore_properties_khr> withOlderName = {CL_DEVICE_HANDLE_LIST_KHR, device,
                                                                    CL_DEVICE_HANDLE_LIST_END_KHR};
    const std::vector<cl_semaphore_properties_khr> exportable = {CL_SEMAPHORE_EXPORT_HANDLE_TYPES_KHR,
                                                                 CL_SEMAPHORE_HANDLE_SYNC_FD_KHR, 0};
    const std::vector<cl_semaphore_properties_khr> noExportTypes = {CL_SEMAPHORE_EXPORT_HANDLE_TYPES_KHR, 0};
    for (const auto& list :
         {std::vector<cl_semaphore_properties_khr>{}, withDevice, withOlderName, exportable, noExportTypes}) {
        SCOPED_TRACE(testing::PrintToString(list));
        const cl_semaphore_khr semaphore = CreateSemaphore(list);
        ASSERT_NE(semaphore, nullptr);
        // Both names answer for each semaphore, whichever was used at creation and even if neither
        // was.
        const cl_semaphore_info_khr auDeviceNames[] = {CL_SEMAPHORE_DEVICE_HANDLE_LIST_KHR, CL_DEVICE_HANDLE_LIST_KHR};
        for (const cl_semaphore_info_khr uName : auDeviceNames)
            EXPECT_EQ(Info<cl_device_id>(query, semaphore, uName), Device());
        EXPECT_EQ(Info<cl_semaphore_type_khr>(query, semaphore, CL_SEMAPHORE_TYPE_KHR),
                  cl_semaphore_type_khr{CL_SEMAPHORE_TYPE_BINARY_KHR});
        EXPECT_EQ(Info<cl_context>(query, semaphore, CL_SEMAPHORE_CONTEXT_KHR), Context());

        // The query returns the list as it was given, order included. For withDevice that is its 3
        // entries followed by the type, its value and the closing 0, so 6 in all.
        std::vector<cl_semaphore_properties_khr> given = list;
        given.insert(given.end(), {CL_SEMAPHORE_TYPE_KHR, CL_SEMAPHORE_TYPE_BINARY_KHR, 0});
        std::vector<cl_semaphore_properties_khr> stored(given.size());
        EXPECT_CL(
            query(semaphore, CL_SEMAPHORE_PROPERTIES_KHR, stored.size() * sizeof(stored[0]), stored.data(), nullptr));
        EXPECT_EQ(stored, given);

        // There is room for two types, so one too many would show in the size. uSize starts at 1
        // so that an answer of 0 has to be written.
        cl_external_semaphore_handle_type_khr auTypes[2] = {};
        size_t uSize = 1;
        EXPECT_CL(query(semaphore, CL_SEMAPHORE_EXPORT_HANDLE_TYPES_KHR, sizeof(auTypes), auTypes, &uSize));
        EXPECT_EQ(uSize, list == exportable ? sizeof(auTypes[0]) : 0);
        EXPECT_EQ(auTypes[0], list == exportable ? CL_SEMAPHORE_HANDLE_SYNC_FD_KHR : 0);

        EXPECT_EQ(Wait(Signal(Queue(), semaphore)), CL_COMPLETE);
        EXPECT_EQ(Wait(Await(Queue(), semaphore)), CL_COMPLETE);
    }
}

TEST_F(Semaphores, EveryEntryPointRefusesWhatIsNotASemaphoreOfItsContext)
{
    sim::CaptureMessages();
    const cl_device_id device = Device();
    // The second context is on the same device, which leaves the context as the only difference.
    const cl_context other = Own(clCreateContext(nullptr, 1, &device, nullptr, nullptr, nullptr));
    // The first 0 ends the handle types and the second ends the properties.
    const cl_semaphore_properties_khr properties[] = {CL_SEMAPHORE_TYPE_KHR,
                                                      CL_SEMAPHORE_TYPE_BINARY_KHR,
                                                      CL_SEMAPHORE_EXPORT_HANDLE_TYPES_KHR,
                                                      CL_SEMAPHORE_HANDLE_SYNC_FD_KHR,
                                                      0,
                                                      0};
    const cl_semaphore_khr foreign = Own(CL_EXTENSION(clCreateSemaphoreWithPropertiesKHR)(other, properties, nullptr),
                                         CL_EXTENSION(clReleaseSemaphoreKHR));
    ASSERT_NE(foreign, nullptr);
    const cl_semaphore_khr own = CreateExportable();
    // Created without Own, because the test itself gives up the only reference.
    const cl_semaphore_khr released = CL_EXTENSION(clCreateSemaphoreWithPropertiesKHR)(Context(), properties, nullptr);
    ASSERT_CL(CL_EXTENSION(clReleaseSemaphoreKHR)(released));

    int iFd = -1;
    for (const cl_semaphore_khr invalid : {cl_semaphore_khr{}, reinterpret_cast<cl_semaphore_khr>(Queue()), released}) {
        cl_uint uCount = 0;
        EXPECT_EQ(CL_EXTENSION(clRetainSemaphoreKHR)(invalid), CL_INVALID_SEMAPHORE_KHR);
        EXPECT_EQ(CL_EXTENSION(clReleaseSemaphoreKHR)(invalid), CL_INVALID_SEMAPHORE_KHR);
        EXPECT_EQ(CL_EXTENSION(clGetSemaphoreInfoKHR)(invalid, CL_SEMAPHORE_REFERENCE_COUNT_KHR, sizeof(uCount),
                                                      &uCount, nullptr),
                  CL_INVALID_SEMAPHORE_KHR);
        EXPECT_EQ(Export(invalid, iFd), CL_INVALID_SEMAPHORE_KHR);
    }

    // Each list begins with a valid semaphore, so the library must check the whole list before it
    // signals the first.
    const cl_semaphore_khr lists[][2] = {
        {own, nullptr}, {own, reinterpret_cast<cl_semaphore_khr>(Queue())}, {own, foreign}};
    for (const auto enqueue : {CL_EXTENSION(clEnqueueSignalSemaphoresKHR), CL_EXTENSION(clEnqueueWaitSemaphoresKHR)}) {
        EXPECT_EQ(enqueue(Queue(), 0, lists[0], nullptr, 0, nullptr, nullptr), CL_INVALID_VALUE);
        EXPECT_EQ(enqueue(Queue(), 2, lists[0], nullptr, 0, nullptr, nullptr), CL_INVALID_SEMAPHORE_KHR);
        EXPECT_EQ(enqueue(Queue(), 2, lists[1], nullptr, 0, nullptr, nullptr), CL_INVALID_SEMAPHORE_KHR);
        EXPECT_EQ(enqueue(Queue(), 2, lists[2], nullptr, 0, nullptr, nullptr), CL_INVALID_CONTEXT);
    }
    // A refused signal leaves nothing to export or to wait for.
    EXPECT_EQ(Export(own, iFd), CL_INVALID_OPERATION);
    EXPECT_EQ(Export(foreign, iFd), CL_INVALID_OPERATION);
    // A refused wait that had been enqueued after all would have no signal to end it and would
    // block here.
    EXPECT_CL(clFinish(Queue()));

    const auto query = CL_EXTENSION(clGetSemaphoreInfoKHR);
    EXPECT_EQ(Info<cl_ulong>(query, own, CL_SEMAPHORE_PAYLOAD_KHR), 0u);
    Signal(Queue(), own);
    EXPECT_TRUE(Eventually([&] { return Info<cl_ulong>(query, own, CL_SEMAPHORE_PAYLOAD_KHR) == 1; }));
}

} // namespace
