// Predicates, branches and the mutex.
#include "common/pdsc/encoders.h"

using namespace hw::pds;

namespace psc {
namespace {

// Translates the predicate number of an operand to the hardware's. A number outside the
// enumeration passes through the switch and ends in Fail with the caller's message.
Predicate PredicateOf(const PSCOperand& sOperand, const char* pszUnknown)
{
    switch (static_cast<PSCPredicate>(sOperand.uRegister)) {
    case PSCPredicate::P0: return Predicate::P0;
    case PSCPredicate::If0: return Predicate::If0;
    case PSCPredicate::If1: return Predicate::If1;
    case PSCPredicate::AluZero: return Predicate::AluZero;
    }
    Fail(PSCResult::Misuse, "%s", pszUnknown);
}

} // namespace

// Selects the predicate that later predicated words obey. The selection is a side effect of a
// branch, so this emits one with an offset of 1, which goes on to the next word whether taken or
// not.
void EncodeSetP(Assembler& as, const PSCInstruction& sInst)
{
    Require(sInst.sSource0.Is(PSCRegType::Predicate), "SETP must be called with a predicate source");
    const Predicate ePredicate = PredicateOf(sInst.sSource0, "Unknown SETP register");

    // The hardware starts every program with If0 selected.
    if (ePredicate != as.CurrentPredicate().value_or(Predicate::If0))
        as.Emit(Branch::kWord | Branch::Select(ePredicate) | Branch::Test(Predicate::Always) | Branch::Offset(1));
    // Recorded even when no word was needed. A program that opens with SETP If0 emits nothing, yet
    // from here on CurrentPredicate holds a value, which EncodeBranch dereferences for a
    // predicated branch.
    as.SetPredicate(ePredicate);
}

// Encodes a jump to a label. The label number goes to EmitBranch instead of an offset, and the
// selected predicate that the assembler tracks is left as it was.
void EncodeBranch(Assembler& as, const PSCInstruction& sInst)
{
    const PSCOperand& sCondition = sInst.sSource0;
    Require(sInst.sDest.Is(PSCRegType::Label), "Branch dest must be a label to branch to");
    Require(sCondition.Is(PSCRegType::Predicate) || sCondition.Is(PSCRegType::None),
            "Branch source must be a predicate (or unset)");

    uint32_t uWord = Branch::kWord | Branch::Select(Predicate::Always);
    // A predicate named by the branch itself takes precedence and can be negated. Without one, a
    // predicated branch tests the current selection, and an unpredicated one is unconditional.
    if (sCondition.Is(PSCRegType::Predicate))
        uWord |= Branch::Test(PredicateOf(sCondition, "Unknown branch predicate register")) |
                 Branch::Negate(sCondition.bNegate);
    else
        uWord |= Branch::Test(as.CheckPredicate("branch") ? *as.CurrentPredicate() : Predicate::Always);
    as.EmitBranch(uWord, sInst.sDest.uRegister);
}

// Encodes taking the mutex. The held state follows the order in which instructions are encoded,
// not the path that branches take at run time, so lock and release have to alternate in program
// order.
void EncodeLock(Assembler& as)
{
    const uint32_t uPredicate = as.PredicateBit("LOCK");
    Require(!as.InMutex(), "Trying to double-lock a mutex");
    as.Emit(kLockWord | uPredicate);
    as.SetInMutex(true);
}

// Counterpart of EncodeLock: it demands the state set there and clears it, so a second release
// without a new lock is refused.
void EncodeRelease(Assembler& as)
{
    const uint32_t uPredicate = as.PredicateBit("RELEASE");
    Require(as.InMutex(), "Releasing a mutex not currently held");
    as.Emit(kReleaseWord | uPredicate);
    as.SetInMutex(false);
}

} // namespace psc
