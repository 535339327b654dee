#include "gles1/ffgen/code_block.h"

#include "gles1/context/context.h"
#include "gles1/context/device_memory.h"

#include <cstring>

void CodeBlockDeleter::operator()(UCHMemBlock* psBlock) const
{
    EventTracker tracker = TrackerFor(*psContext);
    tracker.uId = psContext->uLastSurfaceID;
    UCH_MemHeapFree(psBlock, tracker);
}

CodeBlock AllocateCodeBlock(const GLES1Context& gc, UCHMemHeap& heap, size_t uBytes)
{
    return {UCH_MemHeapAllocateTracked(heap, static_cast<uint32_t>(uBytes), TrackerFor(gc)), {&gc}};
}

CodeBlock UploadCode(const GLES1Context& gc, UCHMemHeap& heap, std::span<const std::byte> code)
{
    CodeBlock psBlock = AllocateCodeBlock(gc, heap, code.size());
    if (psBlock) {
        const EventTracker tracker = TrackerFor(gc);
        tracker.Begin(MemoryKind::HeapBlock);
        std::memcpy(psBlock->pvCPUAddr, code.data(), code.size());
        tracker.End(code.size(), MemoryKind::HeapBlock, TrackedAction::Copy);
    }
    return psBlock;
}
