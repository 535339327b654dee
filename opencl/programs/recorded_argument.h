// The value that one argument had at a kernel's first launch, and whether it still has it. Variants are compiled only
// for these values, so an argument that keeps changing costs one recompile and not one for each value.
#pragma once

#include "opencl/programs/hashes.h"
#include "opencl/programs/kernel_args.h"

#include <optional>

class RecordedArgument {
public:
    RecordedArgument(const OCL_CompiledKernel& sKernel, uint32_t uIndex);

    OCL_SpecialisationKind Kind() const { return m_eKind; }
    uint32_t Hash() const { return m_uHash; }

    // Whether a variant may assume the recorded value.
    bool Holds() const { return m_bRecorded && m_bMatches && !m_bAliased; }

    // A value that cannot be specialised leaves the entry cleared.
    void Record(const OCL_KernelArgValue& sValue);
    void Clear() { m_bRecorded = false; }
    void Compare(const OCL_KernelArgValue& sValue);
    void SetAliased(bool bAliased) { m_bAliased = bAliased; }

    // A constant buffer's contents stop matching with the first write that is enqueued.
    void CheckForWrites();

    bool HasBytes(ByteSpan bytes) const;

    // It points into this object.
    OCL_ArgSpecialisation ForFrontEnd() const;

private:
    // The bytes that stand for the value; none when it cannot be specialised.
    std::optional<ByteSpan> Represent(const OCL_KernelArgValue& sValue, std::array<uint32_t, 2>& auImageSize) const;

    const OCL_KernelArgInfo* m_psInfo;
    uint32_t m_uIndex;
    Flags<OCL_KernelOption> m_uKernelOptions;
    OCL_SpecialisationKind m_eKind;

    bool m_bRecorded = false;
    bool m_bMatches = false;
    bool m_bAliased = false;
    std::vector<uint8_t> m_bytes;
    uint32_t m_uHash = 0;
    std::array<uint32_t, 2> m_auImageSize{};
    const OCL_MemObject* m_psBuffer = nullptr; // of constant contents; followed only while it is the argument's value
    uint64_t m_uWriteStamp = 0;
};
