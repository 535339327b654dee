/*
 * Runs small sequencer programs word by word and hands their effects to a listener. A PDSProgram
 * copies its code and consts once, when it is built, and each Run makes a fresh Execution with its
 * own temps and predicate, so runs do not affect one another. Execution::Run takes branches and
 * skips predicated words, and Step carries out the rest. Memory reads go through Transfer, which
 * passes the data on to PDSListener::Write.
 */
#include "sim/pds/interpreter.h"

#include <algorithm>
#include <cstring>

#include "sim/services/address_space.h"
#include "sim/services/faults.h"

using namespace hw::pds;

namespace sim {
namespace {

constexpr size_t kMaxCodeWords = 256;
constexpr uint64_t kAddressMask = (uint64_t{1} << 48) - 1;

bool IsBranch(uint32_t uWord)
{
    return (uWord & ~Branch::kFieldMask) == Branch::kWord;
}

bool IsDataOut(uint32_t uWord)
{
    return WordFamily.Get<Family>(uWord) == Family::DataOut;
}

bool IsPredicated(uint32_t uWord)
{
    // Vertex fetches keep their predicate bit elsewhere than other words do. A branch is excluded
    // because it carries a condition of its own.
    return NotVertexFetch.Test(uWord) ? !IsBranch(uWord) && Predicated.Test(uWord) : Fetch::Predicated.Test(uWord);
}

bool EndsProgram(uint32_t uWord)
{
    if (!NotVertexFetch.Test(uWord))
        return Fetch::End.Test(uWord);
    // A data-out word can end the program by a flag, after doing its work. Otherwise only the end
    // word does, whether predicated or not.
    return IsDataOut(uWord) ? DataOut::End.Test(uWord) : (uWord & ~Predicated.kMask) == kEndWord;
}

// The code has no declared size. It reaches to the first end that no branch leads past; the libraries only branch
// forward.
std::vector<uint32_t> ReadCode(uint64_t uAddress)
{
    std::vector<uint32_t> auCode;
    for (size_t uLastTarget = 0; auCode.size() < kMaxCodeWords; uAddress += sizeof(uint32_t)) {
        const auto uWord = ReadDevice<uint32_t>(uAddress);
        // The size before the push is the branch's own index, from which offsets count. A branch
        // at word 2 with offset 5 leads to word 7, so an end at word 4 does not stop the reading,
        // as 5 is not above 7, while one at word 7 does.
        if (IsBranch(uWord))
            uLastTarget = std::max(uLastTarget, auCode.size() + Branch::Offset.Get(uWord));
        auCode.push_back(uWord);
        if (EndsProgram(uWord) && auCode.size() > uLastTarget)
            return auCode;
    }
    ThrowFault("PDS: no end within %zu words", kMaxCodeWords);
}

} // namespace

// The default handlers all fault, so a listener overrides just the calls that it can serve.
void PDSListener::Write(Target eTarget, uint32_t uDestDword, std::span<const uint32_t>)
{
    ThrowFault("PDS: unexpected write to dword %u of store %u", uDestDword, static_cast<uint32_t>(eTarget));
}

void PDSListener::Iterate(uint32_t, uint32_t)
{
    ThrowFault("PDS: unexpected iterator");
}

void PDSListener::Execute(const PDSTask&)
{
    ThrowFault("PDS: unexpected start of a shader");
}

void PDSListener::ComputeFence()
{
    ThrowFault("PDS: unexpected compute fence");
}

class PDSProgram::Execution {
public:
    Execution(const PDSProgram& program, const PDSInputs& sInputs, PDSListener& listener)
        : m_program(program), m_sState(sInputs), m_listener(listener)
    {}

    void Run()
    {
        for (size_t uNext = 0; uNext < m_program.m_auCode.size();) {
            const uint32_t uWord = m_program.m_auCode[uNext];
            // A branch moves by its offset from its own position, and any other word by one.
            uNext += IsBranch(uWord) ? TakeBranch(uWord) : 1;
            // A skipped word does not end the program either, even if it carries an end.
            if (IsBranch(uWord) || (IsPredicated(uWord) && !Holds(m_ePredicate)))
                continue;
            Step(uWord);
            if (EndsProgram(uWord))
                return;
        }
    }

private:
    bool Holds(Predicate ePredicate) const
    {
        switch (ePredicate) {
        case Predicate::If0: return m_sState.bIf0;
        case Predicate::If1: return m_sState.bIf1;
        case Predicate::Always: return true;
        default: ThrowFault("PDS: predicate %u is not modelled", static_cast<uint32_t>(ePredicate));
        }
    }

    uint32_t TakeBranch(uint32_t uWord)
    {
        // The selected predicate governs the words that follow, whether or not the branch is
        // taken. The branch itself is decided by its Test field.
        if (const auto eSelect = Branch::Select.Get<Predicate>(uWord); eSelect != Predicate::Always)
            m_ePredicate = eSelect;
        if (!Branch::Offset.Test(uWord))
            ThrowFault("PDS: a branch leads to itself");
        // The inequality flips the test when Negate is set. If If1 is false, a plain test on it
        // falls through to the next word, and a negated one jumps.
        return Holds(Branch::Test.Get<Predicate>(uWord)) != Branch::Negate.Test(uWord) ? Branch::Offset.Get(uWord) : 1;
    }

    void Step(uint32_t uWord)
    {
        // This must be tested first, since the family field has its meaning only in words that are
        // not vertex fetches.
        if (!NotVertexFetch.Test(uWord))
            FetchVertex(uWord);
        else if (IsDataOut(uWord))
            SendOut(uWord);
        else if (WordFamily.Get<Family>(uWord) == Family::Add32 && !Subtract.Test(uWord))
            m_sState.auTemp[Add32::Dest.Get(uWord)] =
                Read32(Add32::Source0.Get(uWord)) + Read32(Add32::Source1.Get(uWord));
        else if (!EndsProgram(uWord))
            ThrowFault("PDS: word 0x%08x is not modelled", uWord);
    }

    uint32_t Read32(uint32_t uField) const
    {
        // Fields in the temp range read the run's own temps, and the others index the consts.
        if (uField >= Bank::kTemp32 && uField < Bank::kTemp32 + kTempCount)
            return m_sState.auTemp[uField - Bank::kTemp32];
        if (uField >= m_program.m_auConst.size())
            ThrowFault("PDS: register %u lies beyond the data segment", uField);
        return m_program.m_auConst[uField];
    }

    // Twice a pair's field is the field of its low dword, in every bank.
    uint64_t Read64(uint32_t uField) const { return uint64_t{Read32(2 * uField + 1)} << 32 | Read32(2 * uField); }

    void FetchVertex(uint32_t uWord)
    {
        const uint64_t uControl = Read64(Fetch::Control.Get(uWord) - Bank::kFetchControlConst);
        if (FetchControl::Robust.Test(uControl))
            ThrowFault("PDS: robust vertex fetches are not modelled");

        // The base alone may lie before its buffer, and the last dword may reach past the buffer's end.
        const uint64_t uOffset =
            uint64_t{m_sState.auTemp[Fetch::IndexTemp.Get(uWord)]} * Read32(Fetch::Stride.Get(uWord));
        Transfer(Read64(Fetch::Address.Get(uWord)) + uOffset, static_cast<uint32_t>(uControl), sizeof(uint32_t) - 1);
    }

    // Copies dwords from device memory to the listener. The span that the listener gets lies in
    // m_auTransfer, which the next transfer overwrites, so it must copy what it wants to keep.
    void Transfer(uint64_t uAddress, uint32_t uControl, size_t uMissingBytesAllowed)
    {
        // Zeroing matters for a read that is allowed to run short, as its missing bytes then read
        // as 0.
        m_auTransfer.assign(DMAControl::Dwords.Get(uControl), 0);
        const size_t uBytes = m_auTransfer.size() * sizeof(uint32_t);
        // An empty transfer touches no memory and is not reported to the listener.
        if (uBytes == 0)
            return;
        const std::span<const uint8_t> memory = FindMemory(uAddress & kAddressMask);
        // A vertex fetch may lack 3 bytes: 16 bytes pass with 13 mapped and fault with 12. As
        // sizes are whole dwords, at least one byte must be mapped.
        if (memory.size() + uMissingBytesAllowed < uBytes)
            ThrowFault("PDS: read of %zu bytes at unmapped address 0x%lx", uBytes, uAddress);
        std::memcpy(m_auTransfer.data(), memory.data(), std::min(uBytes, memory.size()));
        m_listener.Write(DMAControl::Target.Get<Target>(uControl), DMAControl::DestDword.Get(uControl), m_auTransfer);
    }

    // Each dword set in the mask goes out as a write of its own. Its selector picks the source
    // dword, counted from the low dword of the pair, so sources may repeat or come in another
    // order.
    void WriteDwords(uint32_t uSourcePair, uint32_t uControl)
    {
        for (uint32_t i = 0; i < kGroupDwords; ++i) {
            if (!(WriteControl::Mask.Get(uControl) >> i & 1))
                continue;
            const uint32_t uSelector =
                (WriteControl::Selectors.Get(uControl) >> WriteControl::kSelectorBits * i) % kGroupDwords;
            const uint32_t uValue = Read32(2 * uSourcePair + uSelector);
            m_listener.Write(WriteControl::Target.Get<Target>(uControl),
                             WriteControl::DestGroup.Get(uControl) * kGroupDwords + i, {&uValue, 1});
        }
    }

    void SendOut(uint32_t uWord)
    {
        const uint32_t uSource0 = DataOut::Source0.Get(uWord);
        const uint32_t uSource1 = DataOut::Source1.Get(uWord);
        switch (DataOut::Kind.Get<DataOutKind>(uWord)) {
        case DataOutKind::DMA: return Transfer(Read64(uSource0), Read32(uSource1), 0);
        case DataOutKind::Write: return WriteDwords(uSource0, Read32(uSource1));
        case DataOutKind::Execute: {
            const uint64_t uTask = Read64(uSource0);
            // Temps are declared in pairs, hence the doubling.
            return m_listener.Execute({Task::CodeAddress.Get<uint32_t>(uTask), 2 * Task::TempPairs.Get<uint32_t>(uTask),
                                       Task::Barrier.Test(uTask)});
        }
        case DataOutKind::Iterate: {
            const uint64_t uData = Read64(uSource0);
            return m_listener.Iterate(IterateData::State.Get<uint32_t>(uData),
                                      IterateData::DestGroup.Get<uint32_t>(uData) * kGroupDwords);
        }
        case DataOutKind::Fence: return;
        case DataOutKind::ComputeFence: return m_listener.ComputeFence();
        }
        ThrowFault("PDS: word 0x%08x is not modelled", uWord);
    }

    const PDSProgram& m_program;
    // A copy, because additions change the temps and the caller's inputs must stay as they were.
    PDSInputs m_sState;
    PDSListener& m_listener;
    // Until a branch selects another, predicated words depend on bIf0.
    Predicate m_ePredicate = Predicate::If0;
    std::vector<uint32_t> m_auTransfer;
};

// Consts below uConstBase are left at 0. With 10 declared dwords and a base of 4, six dwords are
// copied to consts 4 to 9. If no more than the base is declared, nothing is read from
// uDataAddress.
PDSProgram::PDSProgram(uint64_t uCodeAddress, uint64_t uDataAddress, uint32_t uDataDwords, uint32_t uConstBase)
    : m_auCode(ReadCode(uCodeAddress)), m_auConst(std::max(uDataDwords, uConstBase))
{
    // The declared size counts the consts that the hardware fills, though the data segment starts behind them.
    if (const size_t uBytes = (m_auConst.size() - uConstBase) * sizeof(uint32_t))
        std::memcpy(&m_auConst[uConstBase], Resolve(uDataAddress, uBytes), uBytes);
}

void PDSProgram::Run(const PDSInputs& sInputs, PDSListener& listener) const
{
    Execution(*this, sInputs, listener).Run();
}

} // namespace sim
