// Work-groups run one after another. The work-items of a kernel with barriers take turns on fibres; the others run in
// a plain loop.
#include "sim/compute/kernel_runner.h"

#include "common/services/arithmetic.h"
#include "sim/compute/fibre.h"
#include "sim/compute/kernel_code.h"
#include "sim/compute/kernel_image.h"
#include "sim/services/address_space.h"
#include "sim/services/faults.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <vector>

namespace sim {
namespace {

// Registers that no program has loaded read as 0.
constexpr size_t kSharedRegisterCount = 2048;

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

    void Run()
    {
        thread_local std::array<uint32_t, kSharedRegisterCount> t_auShared;
        if (m_sLaunch.sharedRegisters.size() > t_auShared.size())
            ThrowFault("%zu shared registers are too many", m_sLaunch.sharedRegisters.size());
        std::fill(std::ranges::copy(m_sLaunch.sharedRegisters, t_auShared.begin()).out, t_auShared.end(), 0);

        KernelEnvironment& sEnvironment = *m_code.psEnvironment;
        sEnvironment = {
            .puShared = t_auShared.data(),
            .uRound = sEnvironment.uRound, // so that no turn of an earlier launch has the number of one of this
            .pfnTranslate = Callback<&Launch::Translate>,
            .pfnLocalMemory = Callback<&Launch::LocalMemory>,
            .pfnBarrier = Fibre::Pause,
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
            // The work-items' frames lie below this one on the thread's stack.
            sEnvironment.pvStackTop = __builtin_frame_address(0);
            ForEachId(sEnvironment.auLocalId, sEnvironment.auGroupSize, m_code.pfnItem);
        }
        RethrowFailure();
    }

    // Each round takes every unfinished work-item to its next barrier.
    void RunItemsInTurns(KernelEnvironment& sEnvironment) const
    {
        thread_local std::deque<Fibre> t_fibres;
        size_t uUnfinished =
            size_t{sEnvironment.auGroupSize[0]} * sEnvironment.auGroupSize[1] * sEnvironment.auGroupSize[2];
        while (t_fibres.size() < uUnfinished)
            t_fibres.emplace_back();
        for (size_t i = 0; i < uUnfinished; ++i)
            t_fibres[i].Assign(m_code.pfnItem);

        while (uUnfinished != 0) {
            ++sEnvironment.uRound;
            auto itFibre = t_fibres.begin();
            ForEachId(sEnvironment.auLocalId, sEnvironment.auGroupSize, [&] {
                Fibre& fibre = *itFibre++;
                if (!fibre.IsIdle()) {
                    sEnvironment.pvStackTop = fibre.StackTop();
                    fibre.Resume();
                    uUnfinished -= fibre.IsIdle();
                }
            });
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

    const KernelLaunch& m_sLaunch;
    KernelCode& m_code;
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
