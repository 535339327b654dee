// Blocks of the share group's code heaps, and the upload of code into them.
#pragma once

#include "common/services/heap.h"

#include <memory>
#include <span>

struct GLES1Context;

// It frees at once, so the GPU has to be done with the code.
struct CodeBlockDeleter {
    const GLES1Context* psContext = nullptr;
    void operator()(UCHMemBlock* psBlock) const;
};
using CodeBlock = std::unique_ptr<UCHMemBlock, CodeBlockDeleter>;

// Both give null when the heap has no room.
CodeBlock AllocateCodeBlock(const GLES1Context& gc, UCHMemHeap& heap, size_t uBytes);
CodeBlock UploadCode(const GLES1Context& gc, UCHMemHeap& heap, std::span<const std::byte> code);

template <typename T>
CodeBlock UploadCode(const GLES1Context& gc, UCHMemHeap& heap, std::span<const T> code)
{
    return UploadCode(gc, heap, std::as_bytes(code));
}

inline uint32_t* WordsOf(const CodeBlock& psBlock)
{
    return reinterpret_cast<uint32_t*>(psBlock->pvCPUAddr);
}
