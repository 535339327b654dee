// Loads, stores, atomics, and the words that wait for memory.
#include "common/pdsc/encoders.h"

using namespace hw::pds;

namespace psc {
namespace {

constexpr uint32_t kUnitDwords = 4;
// The largest count that one load or store can express, see TransferOptions.
constexpr uint32_t kMaxTransferDwords = 16;

// The options of an access travel in the upper bits of its address. A constant gets them when the data segment is
// written; a register gets them added into a scratch pair.
uint32_t AddressWithOptions(Assembler& as, const PSCOperand& sAddress, uint64_t uOptions, uint32_t uPredicate,
                            const char* pszBadType)
{
    // The cheap case: the options are merged into the constant and no extra word is emitted.
    if (sAddress.IsConstant()) {
        PSCConstLoad sLoad = LoadOf(sAddress);
        sLoad.uValue |= uOptions;
        return as.Consts().Get(sLoad);
    }
    const uint32_t uSource = as.Source64(sAddress, pszBadType);
    // The same scratch pair serves each access of this kind, so its content holds just until the
    // next one. MapTemp is asked for two temps and answers with the number of a pair.
    const uint32_t uScratch = as.MapTemp(kScratchRegister, 2);
    // The addition acts like an OR as long as the address has zeros where the options go. It
    // carries the predicate of the access that will use its result.
    as.Emit(Add64Word(uScratch, uSource, as.Consts().Get(Literal64(uOptions))) | uPredicate);
    return Bank::kTemp64 + uScratch;
}

// Names the registers that a transfer fills or empties. Persistent temps are told apart from temps
// by a bank offset and are mapped as a pair, whatever the length of the transfer.
uint32_t DataRegisters(Assembler& as, const PSCOperand& sData, uint32_t uDwords)
{
    return sData.Is(PSCRegType::Temp) ? as.MapTemp(sData.uRegister, uDwords)
                                      : Bank::kDestPTemp64 + as.MapPTemp(sData.uRegister, 2);
}

uint64_t TransferOptions(const PSCInstruction& sInst, uint32_t uDwords)
{
    // The count is stored in units of four dwords and wraps at the maximum: 8 dwords become 2, 12
    // become 3, and 16 become 0.
    return MemoryAddress::CountIn4Dwords(uDwords % kMaxTransferDwords / kUnitDwords) |
           MemoryAddress::Cache(CacheModeOf(sInst));
}

// Emits the fence by itself. Whether and when to wait for it is left to the callers, which differ
// in this.
void EmitDataFence(Assembler& as, const PSCInstruction& sInst, uint32_t uPredicate)
{
    const uint64_t uOptions = MemoryAddress::FenceAllCaches(sInst.Has(PSCFlag::kBypassCaches));
    as.Emit(Memory::kDataFenceWord | uPredicate | Memory::Address(as.Consts().Get(Literal64(uOptions))));
}

} // namespace

// Encodes a load. The destination register and the count travel in the options of the address; the
// load word itself holds little more than the predicate and the source of that address.
void EncodeLoad(Assembler& as, const PSCInstruction& sInst)
{
    const uint32_t uDwords = sInst.sSource1.uRegister;
    Require(sInst.sDest.IsRegister(), "LD dest must be a temp/ptemp");
    Require(sInst.sDest.uRegister % kUnitDwords == 0, "LD destination must be 128 bit aligned");
    Require(sInst.sSource1.Is(PSCRegType::Immediate), "LD Src2 must be an immediate");
    Require(uDwords % kUnitDwords == 0, "LD only works in units of 4 dwords");
    Require(uDwords <= kMaxTransferDwords, "Compiler splitting of LDs are not yet supported");

    // The destination is mapped before the address is resolved, because its number is part of the
    // options that go into the address.
    const uint64_t uOptions =
        TransferOptions(sInst, uDwords) | MemoryAddress::LoadDest(DataRegisters(as, sInst.sDest, uDwords));
    const uint32_t uPredicate = as.PredicateBit("DOUTD");
    const uint32_t uAddress = AddressWithOptions(as, sInst.sSource0, uOptions, uPredicate, "LD Src0 type unrecognised");
    as.Emit(Memory::kLoadWord | uPredicate | Memory::Address(uAddress));
    // No wait is emitted here. The registers are noted as outstanding instead, so that the wait
    // can come later and other work can run in between.
    as.MarkOutstanding(sInst.sDest, uDwords);
}

// Encodes a store, normally as store word, fence and wait. A register address puts one addition in
// front. The data needs just 64-bit alignment, where the destination of a load needs 128.
void EncodeStore(Assembler& as, const PSCInstruction& sInst)
{
    const uint32_t uDwords = sInst.sSource2.uRegister;
    Require(sInst.sSource0.IsRegister(), "ST store data must be a temp/ptemp");
    Require(sInst.sSource0.uRegister % 2 == 0, "ST data must be 64bit aligned");
    Require(sInst.sSource2.Is(PSCRegType::Immediate), "ST Src3 must be an immediate");
    Require(uDwords % kUnitDwords == 0, "ST only works in units of 4 dwords");
    Require(uDwords <= kMaxTransferDwords, "Compiler splitting of STs are not yet supported");

    const uint64_t uOptions =
        TransferOptions(sInst, uDwords) | MemoryAddress::StoreSource(DataRegisters(as, sInst.sSource0, uDwords));
    const uint32_t uPredicate = as.PredicateBit("DOUTD");
    const uint32_t uAddress = AddressWithOptions(as, sInst.sSource1, uOptions, uPredicate, "ST Src1 type unrecognised");
    as.Emit(Memory::kStoreWord | uPredicate | Memory::Address(uAddress));
    // Neither fence nor wait follows such a store, so the program has to order it against later
    // accesses itself.
    if (sInst.Has(PSCFlag::kStoreWithoutFence))
        return;

    // An outstanding load brings its own wait later, which then covers the fence too.
    EmitDataFence(as, sInst, uPredicate);
    if (!as.HasOutstandingLoads())
        as.EmitWait();
}

// Emits the word that waits for idle and then the ordinary wait for it.
void EncodeWaitIdle(Assembler& as)
{
    as.Emit(Memory::kWaitIdleWord | as.PredicateBit("halt"));
    as.EmitWait();
}

void EncodeInvalidate(Assembler& as, const PSCInstruction& sInst)
{
    as.Emit(Memory::kInvalidateWord | as.PredicateBit("halt"));
    // The instruction comes without a wait, and a program that asks for one is refused instead of
    // being left to believe that it waited.
    if (sInst.Has(PSCFlag::kInvalidateAndWait))
        Unsupported("Waiting for INVAL not currently supported");
}

// Encodes a cache flush, with or without invalidation. Here kCoherent decides whether the fence
// covers all caches, while EmitDataFence goes by kBypassCaches.
void EncodeFlush(Assembler& as, const PSCInstruction& sInst)
{
    const uint32_t uWord = sInst.Has(PSCFlag::kFlushAndInvalidate) ? Memory::kFlushInvalidateWord : Memory::kFlushWord;
    const uint32_t uOptions = as.Consts().Get(Literal64(MemoryAddress::FenceAllCaches(sInst.Has(PSCFlag::kCoherent))));
    as.Emit(uWord | as.PredicateBit("halt") | Memory::Address(uOptions));
    // Waiting is the default; the flag is for programs that synchronise later.
    if (!sInst.Has(PSCFlag::kFlushWithoutWait))
        as.EmitWait();
}

// Encodes a poll on a memory location. The value to compare with may be an immediate or a temp.
void EncodePoll(Assembler& as, const PSCInstruction& sInst)
{
    Require(sInst.sSource1.Is(PSCRegType::Immediate) || sInst.sSource1.Is(PSCRegType::Temp),
            "POL Src1 must be an immediate value or a temp register");
    const uint32_t uPredicate = as.PredicateBit("POL");

    PSCConstLoad sAddress = LoadOf(sInst.sSource0);
    const CacheMode eCache = CacheModeOf(sInst);
    // The poll needs a temp of its own and takes the scratch register, so a scratch address left
    // by an earlier access does not survive it.
    sAddress.uValue |= MemoryAddress::PollTemp(as.MapTemp(kScratchRegister, 1));
    sAddress.uValue |=
        sInst.sSource0.Is(PSCRegType::Immediate) ? MemoryAddress::DMACache(eCache) : MemoryAddress::Cache(eCache);

    const uint32_t uAddress = sInst.sSource0.IsConstant() ? as.Consts().Get(sAddress) : as.Register(sInst.sSource0);
    as.Emit(Memory::kPollWord | uPredicate | Memory::Data(as.Source32(sInst.sSource1)) | Memory::Address(uAddress));
}

// A fence that the program asked for. It waits even while loads are outstanding, unlike the one
// behind a store.
void EncodeDataFence(Assembler& as, const PSCInstruction& sInst)
{
    EmitDataFence(as, sInst, as.PredicateBit("DATAFENCE"));
    as.EmitWait();
}

// Encodes an atomic operation as a memory access with a fence and a wait behind it. The operation
// and the cache mode are options of the address, and the word itself adds the 32-bit data.
void EncodeAtomic(Assembler& as, const PSCInstruction& sInst, AtomicOp eOp)
{
    Require(sInst.sSource0.Is64(), "Atomic instructions must have a 64bit source 1");
    Require(sInst.sSource1.Is32(), "Src1 data for atomic must be 32bits");
    const uint32_t uPredicate = as.PredicateBit("atomic");

    const uint64_t uOptions = MemoryAddress::Atomic(eOp) | MemoryAddress::Cache(CacheModeOf(sInst));
    // Has to precede the atomic word, since a register address makes it emit the addition that the
    // atomic then reads.
    const uint32_t uAddress =
        AddressWithOptions(as, sInst.sSource0, uOptions, uPredicate, "Atomic Src1 type unrecognised");
    as.Emit(Memory::kAtomicWord | uPredicate | Memory::Data(as.Source32(sInst.sSource1)) | Memory::Address(uAddress));
    EmitDataFence(as, sInst, uPredicate);
    // The wait is unconditional, so the operation is complete before the next instruction runs.
    as.EmitWait();
}

} // namespace psc
