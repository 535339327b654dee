// The code of a linked program: the two parts, the glue between them, and the patch that joins them.
#pragma once

#include "gles1/linker/linker.h"
#include "gles1/linker/usc_instruction.h"

// Null for a count of 0 too.
template <typename T>
T* USCLinkAlloc(const USCLinkAllocator& allocator, size_t uCount)
{
    return uCount ? static_cast<T*>(allocator.pfnAllocate(allocator.pvUserData, uCount * sizeof(T))) : nullptr;
}

inline void USCLinkFree(const USCLinkAllocator& allocator, void* pvBlock)
{
    if (pvBlock)
        allocator.pfnRelease(allocator.pvUserData, pvBlock);
}

// Where the parts lie in the linked code, in bytes.
struct CodePlacement {
    uint32_t uFirstOffset = 0;
    uint32_t uSecondOffset = 0;
    bool bPrologue = false;
};

// These two leave what they allocate in the linked record, also when they fail.
LinkResult LayOutLinkedCode(const USCLinkAllocator& allocator, CorvexHwProgram& linked, CodePlacement& placement,
                            const CorvexHwProgram& first, const CorvexHwProgram& second);
LinkResult LinkSecondaryCode(const USCLinkAllocator& allocator, CorvexHwProgram& linked, const CorvexHwProgram& first,
                             const CorvexHwProgram& second);

// A word index of a part as an index of the linked code; "none" stays none.
uint32_t MoveCodeIndex(uint32_t uIndex, uint32_t uByteOffset);

// Lets execution run on from the first part's last instruction. Both indices count in the linked code.
LinkResult PatchUSCProgramEnd(CorvexHwProgram& linked, uint32_t uFirstEnd, uint32_t uSecondEnd);
