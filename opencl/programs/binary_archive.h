// A writer and a reader with the same operations, so that one description of the program binary serves both. Words are
// aligned to their size, counted from the start of the archive; everything else is packed.
#pragma once

#include "opencl/programs/hashes.h"
#include "platform/cvxwriter.h"

// Without a buffer it only measures. A buffer must be zeroed, and as large as was measured.
class BinaryWriter {
public:
    explicit BinaryWriter(uint8_t* pBuffer = nullptr) : m_pBuffer(pBuffer) {}

    size_t Position() const { return m_uPosition; }

    void Raw(const auto& value) { Put(&value, sizeof(value)); }

    void Words(const auto&... values) { ((Align(sizeof(values)), Raw(values)), ...); }

    void String(const char* pszText);
    void HardwareProgram(const CorvexHwProgram& sHw);

    // An array whose elements the caller goes on to describe, with and without its count in front.
    template <typename T>
    std::span<T> Elements(T* psItems, size_t uCount)
    {
        return {psItems, uCount};
    }

    template <typename T>
    std::span<T> CountedElements(T* psItems, uint32_t uCount)
    {
        Words(uCount);
        return {psItems, uCount};
    }

    template <typename T>
    void Block(const T* psItems, size_t uCount)
    {
        Put(psItems, uCount * sizeof(T));
    }

    template <typename T>
    void CountedBlock(const T* psItems, uint32_t uCount)
    {
        Words(uCount);
        Block(psItems, uCount);
    }

private:
    void Align(size_t uSize);
    void Put(const void* pvBytes, size_t uSize);

    uint8_t* m_pBuffer;
    size_t m_uPosition = 0;
};

struct MalformedBinary {};

// Throws MalformedBinary or std::bad_alloc. A count is stored only once its array exists, so whatever has been read by
// then can be freed.
class BinaryReader {
public:
    explicit BinaryReader(ByteSpan bytes) : m_bytes(bytes) {}

    void Raw(auto& value) { Get(&value, sizeof(value)); }
    void Raw(bool& bValue) { bValue = Take(1).front() != 0; }

    void Words(auto&... values) { ((Align(sizeof(values)), Raw(values)), ...); }

    void String(char*& pszText);
    void HardwareProgram(CorvexHwProgram& sHw);

    // The least that an element takes of the archive bounds what a damaged count can make the reader allocate.
    template <typename T>
    std::span<T> Elements(T*& psItems, size_t uCount)
    {
        constexpr size_t kLeastBytes = std::is_same_v<T, char*> ? 1 : std::is_same_v<T, OCL_CompiledKernel> ? 100 : 4;
        psItems = static_cast<T*>(Allocate(uCount, sizeof(T), kLeastBytes));
        return {psItems, uCount};
    }

    template <typename T>
    std::span<T> CountedElements(T*& psItems, uint32_t& uCount)
    {
        const std::span<T> items = Elements(psItems, NextCount());
        uCount = static_cast<uint32_t>(items.size());
        return items;
    }

    template <typename T>
    void Block(T*& psItems, size_t uCount)
    {
        psItems = static_cast<T*>(Allocate(uCount, sizeof(T), sizeof(T)));
        Get(psItems, uCount * sizeof(T));
    }

    template <typename T>
    void CountedBlock(T*& psItems, uint32_t& uCount)
    {
        uCount = NextCount();
        Block(psItems, uCount);
    }

private:
    ByteSpan Rest() const { return m_bytes.subspan(m_uPosition); }
    ByteSpan Take(size_t uSize);
    void Align(size_t uSize);
    void Get(void* pvBytes, size_t uSize);
    uint32_t NextCount();
    void* Allocate(size_t uCount, size_t uElementSize, size_t uLeastBytesEach) const;

    ByteSpan m_bytes;
    size_t m_uPosition = 0;
};
