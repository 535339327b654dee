// A kernel's variants: forms of it that were recompiled for the arguments and sizes of its launches, kept in a ring
// under 32-bit keys. One process-wide mutex guards every record against other launches and the recompile task. Setting
// an argument takes no lock, since it may not overlap a launch of the kernel and the task never reads the arguments.
#pragma once

#include "opencl/programs/kernel.h"
#include "opencl/programs/recorded_argument.h"

inline constexpr size_t kVariantRingSize = 32;
using VariantKeys = std::array<uint32_t, kVariantRingSize>;

// All that the recompile task needs to know of a launch.
struct RecompileJob {
    OCL_Ref<OCL_Kernel> psKernel;
    uint32_t uKey = 0;
    std::vector<RecordedArgument> args;
    OCL_WorkSizes sWorkSizes{};
    bool bGlobalSizesMatch = false;
};

// At most one of the two is present; with neither, the ordinary kernel runs.
struct VariantChoice {
    OCL_Ref<OCL_Kernel> psVariant;
    std::unique_ptr<RecompileJob> psJob;
};

// A recorded launch runs later and many times, when a constant buffer may hold something else.
enum class LaunchTiming { Now, Recorded };

class OCL_KernelVariantRecord {
public:
    OCL_KernelVariantRecord(OCL_Kernel& sKernel, uint32_t uBaseKey);

    uint32_t BaseKey() const { return m_uBaseKey; }

    // For an argument that has just been set: records it until the first launch, and compares it afterwards.
    void OCL_UpdateArgSpecialisation(uint32_t uIndex);
    void MarkAliasedArgs();

    VariantChoice Choose(const OCL_WorkSizes& sSizes, LaunchTiming eTiming);

    // The variant may be null, to keep only its key. The arguments are those it was built for, where that is known.
    void OCL_InsertKernelVariant(uint32_t uKey, OCL_Ref<OCL_Kernel> psVariant,
                                 std::span<const RecordedArgument> builtFor);
    OCL_Ref<OCL_Kernel> Find(uint32_t uKey);
    VariantKeys Keys() const;

private:
    struct Slot {
        uint32_t uKey = 0;
        OCL_Ref<OCL_Kernel> psVariant;
        std::vector<uint32_t> foldedArgs;
    };

    bool FitsConstantSpace(uint32_t uIndex);
    void Track(RecordedArgument& sArg, auto change);
    void NoteSizes(const OCL_WorkSizes& sSizes);
    uint32_t OCL_KernelArgHash() const;
    uint32_t CurrentKey() const;
    const Slot* Touch(uint32_t uKey);
    bool IsCollision(const Slot& sSlot) const;

    OCL_Kernel& m_sKernel;
    const uint32_t m_uBaseKey;
    std::vector<RecordedArgument> m_args;
    uint64_t m_uConstantDwords = 0;

    bool m_bActive = false; // the kernel has been launched
    bool m_bDirty = false;  // something has changed since the last look-up
    bool m_bTracksGlobalSizes = false;
    bool m_bGlobalSizesMatch = false;
    OCL_WorkSizes m_sSizes{}; // the first launch's global sizes and offsets, the last launch's local sizes
    uint32_t m_uGlobalSizeHash = 0;
    uint32_t m_uLastFoundKey = 0;
    uint32_t m_uLastRequestedKey = 0;

    std::array<Slot, kVariantRingSize> m_asRing;
    size_t m_uInsertPosition = 0;
    bool m_bWrapped = false;
};
