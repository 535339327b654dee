// The blocks that hold a program's instructions while it is generated. They are never freed singly: everything since
// a mark goes at once. It belongs to one context and is not locked.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

struct ScratchAllocator {
    // A null entry is a mark. One entry is always kept free, so that setting a mark cannot fail.
    std::vector<std::unique_ptr<std::byte[]>> apBlocks;
};

// Null when the host is out of memory, as for an allocation.
std::unique_ptr<ScratchAllocator> ScratchInit();
void* CorvexPoolAlloc(ScratchAllocator& allocator, size_t uSize);

// Frees what was allocated during its lifetime.
class ScratchMark {
public:
    explicit ScratchMark(ScratchAllocator& allocator);
    ScratchMark(const ScratchMark&) = delete;
    ScratchMark& operator=(const ScratchMark&) = delete;
    ~ScratchMark();

private:
    ScratchAllocator& m_allocator;
};
