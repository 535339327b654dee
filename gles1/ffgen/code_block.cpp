/*
 * Allocates tracked blocks from the code heaps, copies code into them, and frees them through a
 * deleter that carries the context.
 */
#include "gles1/ffgen/code_block.h"

#include "gles1/context/context.h"
#include "gles1/context/device_memory.h"
#include "gles1/draw/buffer_writes.h"

void CodeBlockDeleter::operator()(UCHMemBlock* psBlock) const
{
    EventTracker tracker = TrackerFor(*psContext);
    tracker.uId = psContext->uLastSurfaceID;
    UCH_MemHeapFree(psBlock, tracker);
}

CodeBlock AllocateCodeBlock(const GLES1Context& gc, UCHMemHeap& heap, size_t uBytes)
{
    // The deleter stores the address of gc, so the context has to outlive each block allocated
    // through it.
    return {UCH_MemHeapAllocateTracked(heap, static_cast<uint32_t>(uBytes), TrackerFor(gc)), {&gc}};
}

CodeBlock UploadCode(const GLES1Context& gc, UCHMemHeap& heap, std::span<const std::byte> code)
{
    CodeBlock psBlock = AllocateCodeBlock(gc, heap, code.size());
    if (psBlock)
        TracedCopy(gc, MemoryKind::HeapBlock, psBlock->pvCPUAddr, code.data(), code.size());
    return psBlock;
}
