/*
 * Keeps the blocks on a stack of owners, which a mark's destructor unwinds to the null entry that
 * its constructor pushed.
 */
#include "gles1/ffgen/scratch_allocator.h"

#include "common/services/host_memory.h"

namespace {

constexpr size_t kInitialCapacity = 2048;

} // namespace

std::unique_ptr<ScratchAllocator> ScratchInit()
{
    auto psAllocator = TryNew<ScratchAllocator>();
    if (!psAllocator || !TryAllocating([&] { psAllocator->apBlocks.reserve(kInitialCapacity); }))
        return nullptr;
    return psAllocator;
}

void* CorvexPoolAlloc(ScratchAllocator& allocator, size_t uSize)
{
    auto& apBlocks = allocator.apBlocks;
    // With capacity 2048, a call at size 2047 grows first, as 2047 + 1 >= 2048; at 2046 it does
    // not, and one entry is left over.
    if (apBlocks.size() + 1 >= apBlocks.capacity() &&
        !TryAllocating([&] { apBlocks.reserve(2 * apBlocks.capacity()); }))
        return nullptr;

    auto pBlock = TryNewUninitialisedArray<std::byte>(uSize);
    return pBlock ? apBlocks.emplace_back(std::move(pBlock)).get() : nullptr;
}

ScratchMark::ScratchMark(ScratchAllocator& allocator) : m_allocator(allocator)
{
    allocator.apBlocks.emplace_back();
}

ScratchMark::~ScratchMark()
{
    auto& apBlocks = m_allocator.apBlocks;
    // Stops at the nearest null, so nested marks must end in reverse order.
    while (apBlocks.back())
        apBlocks.pop_back();
    apBlocks.pop_back();
}
