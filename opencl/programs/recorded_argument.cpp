/*
 * Turns an argument's value into bytes that a variant can be compiled for, and tells later whether
 * a new value still gives the same bytes. The constructor settles the kind once; Record and
 * Compare then both go through Represent, which makes their results comparable. Record also
 * computes the hash, while Compare and CheckForWrites touch only the match flag, so the recorded
 * bytes outlast a mismatch.
 */
#include "opencl/programs/recorded_argument.h"

#include "common/services/arithmetic.h"
#include "opencl/memory/mem_object.h"

#include <algorithm>

namespace {

using enum OCL_SpecialisationKind;

// Stands for every plain buffer alike, so that exchanging one such buffer for another still
// matches: the variant relies on the absence of aliasing and not on an address.
constexpr std::string_view kNotAliased = "ThisPointerIsNotAliased";

// The order of the tests matters, since each relies on the earlier ones having failed, and Value
// is what remains. None is also the answer when the setting for a kind is off; Represent then
// gives no bytes and the argument never holds.
OCL_SpecialisationKind KindFor(const OCL_KernelArgInfo& sInfo, Flags<OCL_KernelOption> uOptions)
{
    const OCL_Settings& sHints = OCL_GetSettings();
    const auto ifOn = [](bool bOn, OCL_SpecialisationKind eKind) { return bOn ? eKind : None; };
    if (!sInfo.bUsed)
        return None;
    if (sInfo.IsImage())
        return ifOn(sHints.bRecompileImageDim &&
                        uOptions.Any(OCL_KernelOption::ImageWidth | OCL_KernelOption::ImageHeight),
                    ImageSize);
    if (sInfo.eKind != OCL_KernelArgKind::Plain)
        return None;
    if (sInfo.eAddressSpace == OCL_AddressSpace::Constant)
        return ifOn(sHints.bRecompileConstantMemory, ConstantContents);
    if (sInfo.IsLocal())
        return ifOn(sHints.bRecompileLocalMemory, LocalSize);
    return OCL_IsKernelArgBufferPointer(sInfo) ? ifOn(sHints.bRecompileAlias, NotAliased)
                                               : ifOn(sHints.bRecompileArgs, Value);
}

bool IsPlainBuffer(const OCL_MemObject* psObject)
{
    // A sub-buffer, or a buffer that has some, can share bytes with another memory object, so
    // neither may be called unaliased.
    return psObject && psObject->IsBuffer() && !psObject->Parent() && psObject->psBuffer->sSubBuffers.IsEmpty();
}

// The contents must be final, visible to the CPU as they are, and out of reach of writes that the driver does not see.
// The caller holds the buffer's lock.
std::optional<ByteSpan> SettledContents(const OCL_MemObject& sBuffer)
{
    // The state of a sub-buffer's memory is kept partly at its owner, so the dirty flag is looked
    // up in both.
    const OCL_MemObject& sOwner = *sBuffer.psOwner;
    const uint8_t* pContents = sBuffer.IsBuffer() ? OCL_GetMemObjectHostAddress(sBuffer) : nullptr;
    if (!pContents || sOwner.uPendingWrites != 0 || sOwner.bDeviceNewer || sOwner.bGPUDirty || sBuffer.bGPUDirty ||
        sOwner.psSVMAllocation || sOwner.eHostPtrMode == OCL_HostPtrMode::Imported || OCL_HasExternalMemory(sBuffer))
        return std::nullopt;
    // The span views the buffer itself and is good only while the lock is held.
    return ByteSpan(pContents, sBuffer.uSize);
}

ScopedLock LockIfRead(OCL_SpecialisationKind eKind, const OCL_KernelArgValue& sValue)
{
    return eKind == ConstantContents && sValue.psMemObject ? OCL_LockMemObject(*sValue.psMemObject) : ScopedLock();
}

} // namespace

// The kind is computed from two members initialised before it, so their order in the class must
// stay. The pointer to the argument's info requires the compiled kernel to outlive this object.
RecordedArgument::RecordedArgument(const OCL_CompiledKernel& sKernel, uint32_t uIndex)
    : m_psInfo(&sKernel.psArgs[uIndex]), m_uIndex(uIndex), m_uKernelOptions(sKernel.uOptions),
      m_eKind(KindFor(*m_psInfo, m_uKernelOptions))
{}

// The span can point into the value, the buffer or auImageSize, so the caller keeps all of them
// alive while using it.
std::optional<ByteSpan> RecordedArgument::Represent(const OCL_KernelArgValue& sValue,
                                                    std::array<uint32_t, 2>& auImageSize) const
{
    const OCL_MemObject* psObject = sValue.psMemObject;
    switch (m_eKind) {
    case Value: return sValue.bytes;
    case LocalSize: return BytesOfValue(sValue.uSize);
    case NotAliased: return IsPlainBuffer(psObject) ? std::optional(BytesOf(kNotAliased)) : std::nullopt;
    case ConstantContents: return psObject ? SettledContents(*psObject) : std::nullopt;
    case ImageSize:
        if (!psObject || psObject->eType != CL_MEM_OBJECT_IMAGE2D)
            return std::nullopt;
        auImageSize = {Low32(psObject->psImage->uWidth), Low32(psObject->psImage->uHeight)};
        return BytesOfValue(auImageSize);
    default: return std::nullopt;
    }
}

void RecordedArgument::Record(const OCL_KernelArgValue& sValue)
{
    // The stamp is read first, so that a write which is enqueued during the copy shows.
    const ScopedLock lock = LockIfRead(m_eKind, sValue);
    m_psBuffer = m_eKind == ConstantContents ? sValue.psMemObject : nullptr;
    m_uWriteStamp = m_psBuffer ? m_psBuffer->psOwner->uWriteStamp.load() : 0;

    const std::optional<ByteSpan> bytes = Represent(sValue, m_auImageSize);
    // A failed allocation counts as a value that cannot be specialised.
    m_bRecorded = bytes && TryAllocating([&] { m_bytes.assign(bytes->begin(), bytes->end()); });
    m_bMatches = m_bRecorded;
    if (m_bRecorded) {
        const uint32_t uNameHash = OCL_HashString(BytesOf(m_psInfo->pszName ? m_psInfo->pszName : ""));
        // The index is mixed in so that equal bytes in arguments 0 and 1 contribute different
        // hashes to the key.
        m_uHash = OCL_HashString(BytesOfValue(m_uIndex), Low32(Lookup3Hash(m_bytes, uNameHash)));
    }
}

void RecordedArgument::Compare(const OCL_KernelArgValue& sValue)
{
    // Every early return leaves the argument not matching, yet the recorded bytes stay: the values
    // 4, 8, 4 give a match, none, and a match again.
    m_bMatches = false;
    if (!m_bRecorded || (m_eKind == ConstantContents && sValue.psMemObject != m_psBuffer))
        return;

    // Contents are compared too, since a new buffer can have the address of a released one.
    const ScopedLock lock = LockIfRead(m_eKind, sValue);
    std::array<uint32_t, 2> auImageSize{};
    const std::optional<ByteSpan> bytes = Represent(sValue, auImageSize);
    if (bytes && m_eKind == ImageSize) {
        // Only a dimension that the kernel asks for has to agree. With ImageWidth alone, a
        // recorded 640 x 480 still matches 640 x 720.
        m_bMatches = (m_uKernelOptions.None(OCL_KernelOption::ImageWidth) || auImageSize[0] == m_auImageSize[0]) &&
                     (m_uKernelOptions.None(OCL_KernelOption::ImageHeight) || auImageSize[1] == m_auImageSize[1]);
    } else {
        m_bMatches = bytes && HasBytes(*bytes);
    }
}

void RecordedArgument::CheckForWrites()
{
    // The match flag is tested before the buffer is followed, because Compare clears it when
    // another buffer is set and the old one may be gone by then. This can only lower the flag.
    if (m_eKind == ConstantContents && m_bRecorded && m_bMatches)
        m_bMatches = m_psBuffer->psOwner->uWriteStamp == m_uWriteStamp;
}

bool RecordedArgument::HasBytes(ByteSpan bytes) const
{
    return std::ranges::equal(bytes, m_bytes);
}

OCL_ArgSpecialisation RecordedArgument::ForFrontEnd() const
{
    if (!m_bRecorded)
        return {};
    // A recorded value that no longer holds is still passed on, with Holds() telling the
    // difference.
    return {m_bytes.data(),
            static_cast<uint32_t>(m_bytes.size()),
            true,
            Holds(),
            m_auImageSize[0],
            m_auImageSize[1],
            m_eKind,
            m_uHash};
}
