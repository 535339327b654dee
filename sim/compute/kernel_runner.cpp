// Work-groups run one after another. The work-items of a kernel with barriers take turns on fibres; the others run in
// a plain loop, until one that spins on atomics lets the later ones start on fibres. Each work-item's stack has room
// for the private memory that its kernel takes: the loop runs on the thread's stack, or on a fibre of its own when the
// kernel takes more than the fibres that are kept.
#include "sim/compute/kernel_runner.h"

#include "common/services/arithmetic.h"
#include "common/services/host_memory.h"
#include "platform/hw/cdm_stream.h"
#include "sim/compute/fibre.h"
#include "sim/compute/kernel_code.h"
#include "sim/compute/kernel_image.h"
#include "sim/services/address_space.h"
#include "sim/services/faults.h"
#include "sim/services/immortal.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace sim {
namespace {

// Registers that no program has loaded read as 0.
constexpr size_t kSharedRegisterCount = 2048;
// Of a kernel whose work-items run on the fibres that launches lend each other, and of one that runs in the loop on
// any thread's stack.
constexpr size_t kPooledPrivateBytes = 64 << 10;

using Fibres = std::deque<Fibre>;

// Fibres are kept for later launches, as their stacks are costly to make. Each launch that needs them borrows a set:
// kept by the thread instead, they would be storage with a destructor, which the C library registers on the thread's
// first use with an allocation that it does not let fail.
class FibrePool {
public:
    // Throws std::bad_alloc when there is no set to lend and no room for one.
    std::unique_ptr<Fibres> Borrow()
    {
        const std::lock_guard lock(m_mutex);
        if (m_idle.empty())
            return std::make_unique<Fibres>();
        std::unique_ptr<Fibres> psFibres = std::move(m_idle.back());
        m_idle.pop_back();
        return psFibres;
    }

    // A set that finds no room in the pool is dropped.
    void Return(std::unique_ptr<Fibres> psFibres)
    {
        const std::lock_guard lock(m_mutex);
        std::ignore = TryAllocating([&] { m_idle.push_back(std::move(psFibres)); });
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Fibres>> m_idle;
};

struct alignas(128) LocalBlock {
    uint8_t auBytes[128];
};

// Visits every position below the sizes, with x running fastest.
void ForEachId(unsigned (&auId)[3], const uint32_t* puSizes, auto visit)
{
    for (auId[2] = 0; auId[2] < puSizes[2]; ++auId[2]) {
        for (auId[1] = 0; auId[1] < puSizes[1]; ++auId[1]) {
            for (auId[0] = 0; auId[0] < puSizes[0]; ++auId[0])
                visit();
        }
    }
}

class Launch {
public:
    Launch(const KernelLaunch& sLaunch, KernelCode& code) : m_sLaunch(sLaunch), m_code(code) { t_psRunning = this; }
    Launch(const Launch&) = delete;

    ~Launch()
    {
        if (m_psFibres && !HasOwnFibres())
            Immortal<FibrePool>().Return(std::move(m_psFibres));
    }

    void Run()
    {
        // All the work-items of a group may be resident at once, on fibres of their own.
        const std::array<uint32_t, 3>& auSize = m_sLaunch.auGroupSize;
        const uint64_t uGroupItems = std::min<uint64_t>(uint64_t{auSize[0]} * auSize[1], UINT32_MAX) * auSize[2];
        const uint32_t uPrivateBytes = m_code.uPrivateBytes;
        if (uPrivateBytes > hw::CDM::kPrivateBytesPerItem ||
            (uPrivateBytes && uGroupItems > hw::CDM::kPrivateBytesPerGroup / uPrivateBytes))
            ThrowFault("%llu work-items that take %u bytes of private memory each are too many for a group",
                       static_cast<unsigned long long>(uGroupItems), uPrivateBytes);
        if (m_sLaunch.sharedRegisters.size() > m_auShared.size())
            ThrowFault("%zu shared registers are too many", m_sLaunch.sharedRegisters.size());
        std::fill(std::ranges::copy(m_sLaunch.sharedRegisters, m_auShared.begin()).out, m_auShared.end(), 0);

        KernelEnvironment& sEnvironment = *m_code.psEnvironment;
        m_uLastTurn = std::max(sEnvironment.uGroupTurn, sEnvironment.uSubGroupTurn);
        sEnvironment = {
            .puShared = m_auShared.data(),
            .pfnTranslate = Callback<&Launch::Translate>,
            .pfnLocalMemory = Callback<&Launch::LocalMemory>,
            .pfnBarrier = WaitFor<Wait::Group>,
            .pfnSubGroupBarrier = WaitFor<Wait::SubGroup>,
            .pfnYield = Yield,
            .pfnReadImage = Callback<&Launch::ReadImage>,
            .pfnWriteImage = Callback<&Launch::WriteImage>,
            .pfnImageSize = Callback<&Launch::ImageSize>,
        };
        m_code.pfnSetup();
        RethrowFailure();
        ForEachId(sEnvironment.auGroupId, m_sLaunch.auGroupCount.data(), [&] { RunGroup(sEnvironment); });
    }

private:
    // An exception cannot pass through kernel code, so the first one waits until that has returned.
    template <auto Method, typename Result, typename... Args>
    static Result Callback(Args... args)
    {
        try {
            if (!t_psRunning->m_failure)
                return (t_psRunning->*Method)(args...);
        } catch (...) {
            t_psRunning->m_failure = std::current_exception();
        }
        return Result();
    }

    void RethrowFailure() const
    {
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

    void RunGroup(KernelEnvironment& sEnvironment)
    {
        for (size_t i = 0; i < 3; ++i) {
            const bool bLast = sEnvironment.auGroupId[i] + 1 == m_sLaunch.auGroupCount[i];
            sEnvironment.auGroupSize[i] = bLast ? m_sLaunch.auLastGroupSize[i] : m_sLaunch.auGroupSize[i];
        }
        if (m_code.bUsesBarrier) {
            RunItemsInTurns(sEnvironment);
        } else {
            RunItemsInOrder(sEnvironment);
        }
        RethrowFailure();
    }

    // What a work-item that has paused waits for.
    enum class Wait : uint8_t { Nothing, SubGroup, Group, Finished };

    // ThreadSanitizer must not see the frames that stay open while a fibre is switched out.
    template <Wait eWait>
    __attribute__((no_sanitize("thread"))) static void WaitFor()
    {
        *t_psRunning->m_peWaiting = eWait;
        Fibre::Pause();
    }

    __attribute__((no_sanitize("thread"))) static void Yield()
    {
        Launch& self = *t_psRunning;
        if (self.m_peWaiting)
            Fibre::Pause();
        else if (self.m_bInOrder)
            self.Overtake(*self.m_code.psEnvironment);
    }

    static size_t ItemsOf(const KernelEnvironment& sEnvironment)
    {
        const unsigned* puSize = sEnvironment.auGroupSize;
        return size_t{puSize[0]} * puSize[1] * puSize[2];
    }

    static void SetLocalId(KernelEnvironment& sEnvironment, size_t uId)
    {
        const unsigned* puSize = sEnvironment.auGroupSize;
        sEnvironment.auLocalId[0] = static_cast<unsigned>(uId % puSize[0]);
        sEnvironment.auLocalId[1] = static_cast<unsigned>(uId / puSize[0] % puSize[1]);
        sEnvironment.auLocalId[2] = static_cast<unsigned>(uId / puSize[0] / puSize[1]);
    }

    // With x running fastest.
    static void NextLocalId(KernelEnvironment& sEnvironment)
    {
        unsigned* puId = sEnvironment.auLocalId;
        for (size_t d = 0; d < 3 && ++puId[d] == sEnvironment.auGroupSize[d]; ++d)
            puId[d] = 0;
    }

    // Fibres with room for more private memory are made for the launch alone.
    bool HasOwnFibres() const { return m_code.uPrivateBytes > kPooledPrivateBytes; }

    Fibres& FibresFor(size_t uItems)
    {
        if (!m_psFibres)
            m_psFibres = HasOwnFibres() ? std::make_unique<Fibres>() : Immortal<FibrePool>().Borrow();
        const size_t uPrivateBytes = std::max<size_t>(m_code.uPrivateBytes, kPooledPrivateBytes);
        while (m_psFibres->size() < uItems)
            m_psFibres->emplace_back(uPrivateBytes);
        return *m_psFibres;
    }

    // The work-items from the first on have fibres, which begin in the given state; those before it have finished.
    void StartFibres(size_t uFirst, size_t uItems, Wait eFirstWait)
    {
        Fibres& fibres = FibresFor(uItems);
        for (size_t i = uFirst; i < uItems; ++i)
            fibres[i].Assign(m_code.pfnItem);
        m_waits.assign(uItems, eFirstWait);
        std::fill_n(m_waits.begin(), uFirst, Wait::Finished);
        m_subGroupTurns.assign(DivCeil(uItems, size_t{kSubGroupSize}), 0);
    }

    bool Finished() const
    {
        return std::ranges::all_of(m_waits, [](Wait eWait) { return eWait == Wait::Finished; });
    }

    void RunItemsInTurns(KernelEnvironment& sEnvironment)
    {
        StartFibres(0, ItemsOf(sEnvironment), Wait::Group);
        while (!Finished())
            RunPass(sEnvironment);
    }

    // A work-item that yields here is not on a fibre, and may wait for a later one. So the later ones start on fibres,
    // and all of those that have not finished run until they pause before it goes on; after it, they run in turns.
    void RunItemsInOrder(KernelEnvironment& sEnvironment)
    {
        m_waits.clear();
        m_uInOrderEnd = ItemsOf(sEnvironment);
        m_bInOrder = true;
        if (HasOwnFibres()) {
            // Fibres that overtaking starts come after this one.
            Fibre& fibre = FibresFor(1).front();
            fibre.Assign(RunLoopOnFibre);
            sEnvironment.pvStackTop = fibre.StackTop();
            fibre.Resume();
        } else {
            // The in-order work-items' frames lie below this one on the thread's stack.
            sEnvironment.pvStackTop = __builtin_frame_address(0);
            RunLoop(sEnvironment);
        }
        m_bInOrder = false;
        while (!Finished())
            RunPass(sEnvironment);
    }

    static void RunLoopOnFibre() { t_psRunning->RunLoop(*t_psRunning->m_code.psEnvironment); }

    void RunLoop(KernelEnvironment& sEnvironment)
    {
        SetLocalId(sEnvironment, 0);
        for (m_uInOrder = 0; m_uInOrder < m_uInOrderEnd; ++m_uInOrder) {
            sEnvironment.uAtomics = 0;
            m_code.pfnItem();
            NextLocalId(sEnvironment);
        }
    }

    void Overtake(KernelEnvironment& sEnvironment)
    {
        const std::array<unsigned, 3> auId = std::to_array(sEnvironment.auLocalId);
        if (m_waits.empty()) {
            StartFibres(m_uInOrder + 1, m_uInOrderEnd, Wait::Nothing);
            m_uInOrderEnd = m_uInOrder + 1;
        }
        const void* pvStackTop = sEnvironment.pvStackTop;
        RunPass(sEnvironment);
        std::ranges::copy(auId, sEnvironment.auLocalId);
        sEnvironment.pvStackTop = pvStackTop;
    }

    // A sub-group's turn takes each of its members to its next barrier, and ends when none can go on; those that wait
    // for their sub-group then begin its next turn. A work-item that yields is resumed within the turn, after the
    // others have run, so a sub-group that waits for another never holds it up. When every unfinished work-item waits
    // at a barrier of the work-group, all begin a new turn. A pass resumes once each work-item that can go on.
    void RunPass(KernelEnvironment& sEnvironment)
    {
        const auto waitFor = [](auto members, Wait eWait) {
            return std::ranges::find(members, eWait) != members.end();
        };
        if (!waitFor(m_waits, Wait::Nothing) && !waitFor(m_waits, Wait::SubGroup)) {
            sEnvironment.uGroupTurn = ++m_uLastTurn;
            std::ranges::fill(m_subGroupTurns, 0);
            std::ranges::replace(m_waits, Wait::Group, Wait::Nothing);
        }
        for (size_t uFirst = 0; uFirst < m_waits.size(); uFirst += kSubGroupSize) {
            const auto members =
                std::span(m_waits).subspan(uFirst, std::min<size_t>(kSubGroupSize, m_waits.size() - uFirst));
            unsigned& uTurn = m_subGroupTurns[uFirst / kSubGroupSize];
            if (uTurn == 0 || (!waitFor(members, Wait::Nothing) && waitFor(members, Wait::SubGroup))) {
                uTurn = ++m_uLastTurn;
                std::ranges::replace(members, Wait::SubGroup, Wait::Nothing);
            }
            for (size_t i = uFirst; i < uFirst + members.size(); ++i) {
                if (m_waits[i] != Wait::Nothing)
                    continue;
                SetLocalId(sEnvironment, i);
                sEnvironment.uSubGroupTurn = uTurn;
                m_peWaiting = &m_waits[i];
                Fibre& fibre = (*m_psFibres)[i];
                sEnvironment.pvStackTop = fibre.StackTop();
                fibre.Resume();
                m_peWaiting = nullptr;
                if (fibre.IsIdle())
                    m_waits[i] = Wait::Finished;
            }
        }
    }

    void* Translate(unsigned long uAddress) { return uAddress ? Resolve(uAddress, 1) : nullptr; }

    void* LocalMemory(unsigned uBytes)
    {
        m_uLocalDwords += uBytes / sizeof(uint32_t);
        if (m_uLocalDwords > m_sLaunch.uLocalMemoryDwords)
            ThrowFault("local arguments exceed the %u dwords of the entry", m_sLaunch.uLocalMemoryDwords);
        return m_localArguments.emplace_back(DivCeil<size_t>(uBytes, sizeof(LocalBlock))).data();
    }

    const KernelImage& ImageFor(const ImageAccess& sAccess)
    {
        const auto it = std::ranges::find_if(m_images, [&](const KernelImage& image) { return image.Serves(sAccess); });
        return it != m_images.end() ? *it : m_images.emplace_back(sAccess);
    }

    void ReadImage(ImageAccess* psAccess) { ImageFor(*psAccess).Read(*psAccess); }
    void WriteImage(ImageAccess* psAccess) { ImageFor(*psAccess).Write(*psAccess); }
    unsigned ImageSize(unsigned uStateAddress, unsigned uAxis) { return ImageExtentAt(uStateAddress)[uAxis]; }

    static inline thread_local Launch* t_psRunning = nullptr;

    std::unique_ptr<Fibres> m_psFibres; // borrowed on the first need

    unsigned m_uLastTurn = 0;  // so that no turn of an earlier launch has the number of one of this
    std::vector<Wait> m_waits; // by linear local id; empty while the work-items run in order without fibres
    std::vector<unsigned> m_subGroupTurns;
    Wait* m_peWaiting = nullptr; // of the work-item that runs on a fibre
    // While the plain loop runs: the linear local id of its work-item, and the end of those that it runs.
    bool m_bInOrder = false;
    size_t m_uInOrder = 0;
    size_t m_uInOrderEnd = 0;

    const KernelLaunch& m_sLaunch;
    KernelCode& m_code;
    // On the running thread's stack: thread-local storage of this size would not fit where the C library makes it
    // as the thread starts.
    std::array<uint32_t, kSharedRegisterCount> m_auShared;
    std::exception_ptr m_failure;
    uint64_t m_uLocalDwords = 0;
    std::vector<std::vector<LocalBlock>> m_localArguments;
    std::vector<KernelImage> m_images;
};

} // namespace

void RunKernel(const KernelLaunch& sLaunch)
{
    const std::shared_ptr<KernelCode> psCode = KernelCode::At(sLaunch.uCodeAddress);
    const std::lock_guard lock(psCode->sLaunchMutex);
    Launch(sLaunch, *psCode).Run();
}

} // namespace sim
