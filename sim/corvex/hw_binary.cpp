// The stored form of a compute program: a fixed head, the main code and the shared-update code.
#include "common/services/host_memory.h"
#include "platform/corvex/hw_program.h"
#include "sim/corvex/context.h"

#include <algorithm>

namespace {

// The order here is the stored order: the writer and the reader both walk this list, so moving,
// adding or removing an entry changes the layout of every stored block. Its length also sizes
// Head::auWords.
constexpr uint32_t CorvexHwProgram::*kStoredWords[] = {
    &CorvexHwProgram::uCodeSize,           &CorvexHwProgram::uInstructionCount,
    &CorvexHwProgram::uEntryOffset,        &CorvexHwProgram::uWord16,
    &CorvexHwProgram::uSecondaryCodeSize,  &CorvexHwProgram::uSecondaryInstructionCount,
    &CorvexHwProgram::uAttributeCount,     &CorvexHwProgram::uTempCount,
    &CorvexHwProgram::uSecondaryTempCount, &CorvexHwProgram::uSharedRegisterCount,
    &CorvexHwProgram::uSharedRegisterBase,
};

struct Head {
    // Stays first, because the reader loads this word alone to decide whether a whole head can
    // follow.
    uint32_t uBlockSize;
    Flags<CorvexHwFlag> uFlags;
    CorvexComputeNeeds sCompute;
    std::array<uint32_t, std::size(kStoredWords)> auWords;
};

} // namespace

// With a null pvDest it only returns the size, so a caller can ask for it before providing the
// room.
uint32_t ZOLCorvexWriteHWBinary(CorvexContext*, const CorvexHwProgram* psHw, void* pvDest)
{
    Head sHead{uint32_t{sizeof(Head)} + psHw->uCodeSize + psHw->uSecondaryCodeSize, psHw->uFlags, psHw->sCompute};
    if (pvDest) {
        std::ranges::transform(kStoredWords, sHead.auWords.begin(), [&](auto pWord) { return psHw->*pWord; });
        StoreUnaligned(pvDest, sHead);
        uint8_t* pCode = static_cast<uint8_t*>(pvDest) + sizeof(Head);
        // The inner copy returns the end of the main code, which is where the secondary code
        // starts. The reader finds it again at pCode + uCodeSize.
        std::ranges::copy(psHw->SecondaryCode(), std::ranges::copy(psHw->Code(), pCode).out);
    }
    return sHead.uBlockSize;
}

uint32_t ZOLCorvexReadHWBinary(CorvexContext* hContext, const void* pvSource, CorvexHwProgram* psHw)
{
    if (LoadUnaligned<uint32_t>(pvSource) < sizeof(Head))
        return 0;
    const auto sHead = LoadUnaligned<Head>(pvSource);
    CorvexHwProgram sHw{.uFlags = sHead.uFlags, .uProgramType = CorvexProgramType::Compute, .sCompute = sHead.sCompute};
    for (size_t i = 0; i < sHead.auWords.size(); ++i)
        sHw.*kStoredWords[i] = sHead.auWords[i];
    // The sum is made in 64 bits, so two huge sizes cannot wrap round to a matching total. A
    // program without main code is refused, while an empty secondary part is allowed.
    if (sHw.uCodeSize == 0 || sizeof(Head) + uint64_t{sHw.uCodeSize} + sHw.uSecondaryCodeSize != sHead.uBlockSize)
        return 0;

    const uint8_t* pCode = static_cast<const uint8_t*>(pvSource) + sizeof(Head);
    sHw.pCode = hContext->Copy(std::span(pCode, sHw.uCodeSize));
    if (sHw.uSecondaryCodeSize != 0)
        sHw.pSecondaryCode = hContext->Copy(std::span(pCode + sHw.uCodeSize, sHw.uSecondaryCodeSize));
    // One copy may have succeeded when the other failed, and the cleanup frees whichever exists.
    // *psHw is written only after this check, so a failed read leaves the caller's record as it
    // was.
    if (!sHw.pCode || (sHw.uSecondaryCodeSize != 0 && !sHw.pSecondaryCode)) {
        ZOLCleanupCorvexHw(hContext, &sHw);
        return 0;
    }
    *psHw = sHw;
    return sHead.uBlockSize;
}

// The stand-in compilers make no debug data with blocks of its own.
void ZOLCleanupCorvexSymbolicDebug(CorvexContext* hContext, CorvexSymbolicDebug* psDebug)
{
    hContext->Free(psDebug);
}
