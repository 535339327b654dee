// Joins two compiled shader programs into one. It keeps no state and takes no lock.
#pragma once

#include <cstddef>
#include <cstdint>

struct CorvexHwProgram;

// The allocator that the compiler back end frees a program's blocks with.
struct USCLinkAllocator {
    void* pvUserData;
    void* (*pfnAllocate)(void* pvUserData, size_t uSize);
    void (*pfnRelease)(void* pvUserData, void* pvBlock);
};

enum class LinkResult : uint32_t {
    Ok = 0,
    OutOfMemory = 1,
    UnsupportedModeSwitch = 3,
    EncodeFailed = 4,
    TypeMismatch = 5,
    UnsupportedType = 6,
    TwoCodeIndices = 7,
};

// The inputs stay the caller's. The result, record and blocks, comes from the allocator; it is null on failure.
LinkResult LinkUSCPrograms(const USCLinkAllocator& allocator, const CorvexHwProgram& first,
                           const CorvexHwProgram& second, CorvexHwProgram*& psLinked);
