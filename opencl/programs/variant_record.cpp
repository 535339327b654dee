/*
 * Decides for each launch whether a specialised variant fits, has to be built, or is not worth
 * asking for. Setting an argument records its value until the first launch and compares it from
 * then on; Choose then folds the values that still hold, and the work sizes, into a key and looks
 * for it in a small ring. Without a hit it may return a job, whose result comes back through
 * OCL_InsertKernelVariant under the same key. The dirty flag links these steps: it rises when
 * something that shapes the key changes and falls on a hit or a request.
 */
#include "opencl/programs/variant_record.h"

#include "common/services/arithmetic.h"
#include "opencl/memory/mem_object.h"

#include <algorithm>
#include <mutex>

namespace {

// A kernel with none of these options does not depend on the global sizes, so putting them into
// its key would only split it needlessly.
constexpr Flags<OCL_KernelOption> kSeesGlobalSize =
    OCL_KernelOption::GlobalSize | OCL_KernelOption::GlobalOffset | OCL_KernelOption::GroupCount;

constinit std::mutex g_variantMutex;

// What tells whether two arguments can reach the same bytes; null for an argument without memory.
const void* StorageOf(const OCL_KernelArgValue& sValue)
{
    if (!sValue.psMemObject)
        return sValue.psSVMAllocation.Get();
    const OCL_MemObject* psOwner = sValue.psMemObject->psOwner;
    // Sub-buffers of one owner compare equal even when their ranges are apart. A buffer over an
    // SVM allocation gives that allocation, so it also equals an argument that was set to the SVM
    // pointer.
    return psOwner->psSVMAllocation ? static_cast<const void*>(psOwner->psSVMAllocation.Get()) : psOwner;
}

uint32_t HashGlobalSizes(const OCL_WorkSizes& sSizes)
{
    // The offsets are written from where the global sizes end. Only the low halves are hashed, but
    // NoteSizes decides on a match with the full values.
    std::array<uint32_t, 6> auValues;
    std::ranges::transform(sSizes.auOffset, std::ranges::transform(sSizes.auGlobal, auValues.begin(), Low32).out,
                           Low32);
    return Low32(Lookup3Hash(BytesOfValue(auValues), 0));
}

bool HoldsAs(const RecordedArgument& sArg, OCL_SpecialisationKind eKind)
{
    return sArg.Holds() && sArg.Kind() == eKind;
}

} // namespace

OCL_KernelVariantRecord::OCL_KernelVariantRecord(OCL_Kernel& sKernel, uint32_t uBaseKey)
    : m_sKernel(sKernel), m_uBaseKey(uBaseKey)
{
    // Entry i belongs to argument i of the kernel, and the methods below index both with the same
    // number.
    for (uint32_t i = 0; i < sKernel.argInfos.size(); ++i)
        m_args.emplace_back(*sKernel.psCompiled, i);
}

void OCL_KernelVariantRecord::Track(RecordedArgument& sArg, auto change)
{
    const bool bHeld = sArg.Holds();
    change();
    // Only a change of Holds() matters, since a value that does not hold is not in the key. An
    // argument going from 4 to 8 and on to 12 raises the flag at the first step only.
    m_bDirty |= sArg.Holds() != bHeld;
}

// Specialised contents go into the shared registers. Every buffer that is set counts, also one that replaces another.
bool OCL_KernelVariantRecord::FitsConstantSpace(uint32_t uIndex)
{
    const OCL_MemObject* psBuffer = m_sKernel.argValues[uIndex].psMemObject;
    if (m_args[uIndex].Kind() != OCL_SpecialisationKind::ConstantContents || !psBuffer)
        return true;
    // The sum never goes down, so this must run just once for each setting: a 256 byte buffer set
    // twice counts as 128 dwords.
    m_uConstantDwords += psBuffer->uSize / sizeof(uint32_t);
    return m_uConstantDwords + m_sKernel.psCompiled->uInRegisterConstantCount <= kSharedRegisterLimit;
}

void OCL_KernelVariantRecord::OCL_UpdateArgSpecialisation(uint32_t uIndex)
{
    RecordedArgument& sArg = m_args[uIndex];
    Track(sArg, [&] {
        // Before the first launch the latest value wins. Afterwards a cleared entry stays cleared,
        // because Compare does not record.
        if (!FitsConstantSpace(uIndex))
            sArg.Clear();
        else if (m_bActive)
            sArg.Compare(m_sKernel.argValues[uIndex]);
        else
            sArg.Record(m_sKernel.argValues[uIndex]);
    });
}

// Contents count as well as pointers: the launch itself could write a constant buffer through its other argument.
void OCL_KernelVariantRecord::MarkAliasedArgs()
{
    const std::lock_guard lock(g_variantMutex);
    for (size_t i = 0; i < m_args.size(); ++i) {
        if (m_args[i].Kind() != OCL_SpecialisationKind::NotAliased &&
            m_args[i].Kind() != OCL_SpecialisationKind::ConstantContents)
            continue;
        const void* pvStorage = StorageOf(m_sKernel.argValues[i]);
        // The count includes the argument itself, so more than 1 means that another shares its
        // storage. Arguments without memory equal one another here, which is harmless because they
        // have no bytes to hold.
        Track(m_args[i],
              [&] { m_args[i].SetAliased(std::ranges::count(m_sKernel.argValues, pvStorage, StorageOf) > 1); });
    }
}

void OCL_KernelVariantRecord::NoteSizes(const OCL_WorkSizes& sSizes)
{
    // The first launch fixes the global sizes and offsets for good and ends the recording of
    // arguments. Global sizes of 1024, 2048 and 1024 then give a match, none, and a match again.
    if (!m_bActive) {
        m_bTracksGlobalSizes =
            OCL_GetSettings().bRecompileGlobalSize && m_sKernel.psCompiled->uOptions.Any(kSeesGlobalSize);
        m_sSizes = sSizes;
        m_uGlobalSizeHash = HashGlobalSizes(sSizes);
        m_bActive = m_bDirty = true;
    }
    const bool bGlobalSizesMatch =
        m_bTracksGlobalSizes && sSizes.auGlobal == m_sSizes.auGlobal && sSizes.auOffset == m_sSizes.auOffset;
    m_bDirty |= bGlobalSizesMatch != m_bGlobalSizesMatch || sSizes.auLocal != m_sSizes.auLocal;
    m_bGlobalSizesMatch = bGlobalSizesMatch;
    // The local size follows each launch and is in every key; the global sizes stay those of the
    // first launch.
    m_sSizes.auLocal = sSizes.auLocal;
}

uint32_t OCL_KernelVariantRecord::OCL_KernelArgHash() const
{
    uint32_t uHash = m_uBaseKey;
    for (const RecordedArgument& sArg : m_args) {
        // Arguments that do not hold are left out, so the key becomes that of a more general
        // variant.
        if (sArg.Holds())
            uHash = OCL_HashString(BytesOfValue(sArg.Hash()), uHash);
    }
    return uHash;
}

uint32_t OCL_KernelVariantRecord::CurrentKey() const
{
    const uint32_t uLocalSizeHash = OCL_HashString(BytesOfValue(m_sSizes.auLocal));
    const uint32_t uKey = OCL_HashString(BytesOfValue(uLocalSizeHash), OCL_KernelArgHash());
    return m_bGlobalSizesMatch ? OCL_HashString(BytesOfValue(m_uGlobalSizeHash), uKey) : uKey;
}

// Once variants are being replaced, each use moves one a slot further from its replacement.
const OCL_KernelVariantRecord::Slot* OCL_KernelVariantRecord::Touch(uint32_t uKey)
{
    // An empty slot has a key as well, so the variant is tested first.
    const auto it =
        std::ranges::find_if(m_asRing, [&](const Slot& sSlot) { return sSlot.psVariant && sSlot.uKey == uKey; });
    if (it == m_asRing.end())
        return nullptr;
    const size_t uNext = (it - m_asRing.begin() + 1) % kVariantRingSize;
    // The slot before the insert position is the last in line for replacement. With that position
    // at 1, a hit in slot 0 stays, since moving it to slot 1 would make it the next to go.
    if (!m_bWrapped || uNext == m_uInsertPosition)
        return &*it;
    std::swap(*it, m_asRing[uNext]);
    return &m_asRing[uNext];
}

// Different values can hash to the same 32-bit key, and a variant with other values folded in
// would compute wrong results. So the actual bytes are compared.
bool OCL_KernelVariantRecord::IsCollision(const Slot& sSlot) const
{
    return !std::ranges::all_of(sSlot.foldedArgs,
                                [&](uint32_t i) { return m_args[i].HasBytes(m_sKernel.argValues[i].bytes); });
}

VariantChoice OCL_KernelVariantRecord::Choose(const OCL_WorkSizes& sSizes, LaunchTiming eTiming)
{
    const std::lock_guard lock(g_variantMutex);
    NoteSizes(sSizes);
    for (RecordedArgument& sArg : m_args) {
        // Writes are checked before the key is built, so that stale contents drop out of it.
        Track(sArg, [&] { sArg.CheckForWrites(); });
        // This returns before the lookup and leaves the dirty flag up, so a later launch can still
        // make the request.
        if (eTiming == LaunchTiming::Recorded && HoldsAs(sArg, OCL_SpecialisationKind::ConstantContents))
            return {};
    }

    const uint32_t uKey = CurrentKey();
    if (const Slot* psSlot = Touch(uKey)) {
        m_uLastFoundKey = uKey;
        m_bDirty = false;
        if (!IsCollision(*psSlot))
            return {psSlot->psVariant, nullptr};
        NJ_ERROR("Recompile: Argument hash collision detected in kernel %s (%p) (runtime hash: %x).\n",
                 m_sKernel.name.c_str(), static_cast<void*>(&m_sKernel), uKey);
        m_sKernel.bVariantsOff = true;
        return {};
    }
    // A key that was just requested may still be building or may have failed, and one found last
    // may have left the ring since; neither is asked for again at once.
    if (uKey == m_uLastFoundKey || uKey == m_uLastRequestedKey || !m_bDirty)
        return {};

    auto psJob =
        std::make_unique<RecompileJob>(RecompileJob{OCL_Ref(&m_sKernel), uKey, m_args, m_sSizes, m_bGlobalSizesMatch});
    m_bDirty = false;
    m_uLastRequestedKey = uKey;
    return {{}, std::move(psJob)};
}

void OCL_KernelVariantRecord::OCL_InsertKernelVariant(uint32_t uKey, OCL_Ref<OCL_Kernel> psVariant,
                                                      std::span<const RecordedArgument> builtFor)
{
    // After the swap this holds the replaced variant, which is released outside the mutex.
    Slot sSlot{uKey, std::move(psVariant), {}};
    // Taken from the arguments of the build and not from m_args, which may have changed meanwhile.
    for (uint32_t i = 0; i < builtFor.size(); ++i) {
        if (HoldsAs(builtFor[i], OCL_SpecialisationKind::Value))
            sSlot.foldedArgs.push_back(i);
    }

    const std::lock_guard lock(g_variantMutex);
    std::swap(sSlot, m_asRing[m_uInsertPosition]);
    m_uInsertPosition = (m_uInsertPosition + 1) % kVariantRingSize;
    // True from the first time a filled slot is replaced; until then Touch leaves the order alone.
    m_bWrapped |= static_cast<bool>(sSlot.psVariant);
}

OCL_Ref<OCL_Kernel> OCL_KernelVariantRecord::Find(uint32_t uKey)
{
    const std::lock_guard lock(g_variantMutex);
    const Slot* psSlot = Touch(uKey);
    // The reference is copied under the mutex, so the variant stays alive even if its slot is
    // replaced right afterwards.
    return psSlot ? psSlot->psVariant : OCL_Ref<OCL_Kernel>();
}

VariantKeys OCL_KernelVariantRecord::Keys() const
{
    const std::lock_guard lock(g_variantMutex);
    VariantKeys auKeys;
    // Slots without a variant are not filtered out, so their keys appear too.
    std::ranges::transform(m_asRing, auKeys.begin(), &Slot::uKey);
    return auKeys;
}
