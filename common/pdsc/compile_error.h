// The way out of a compile, and the growing array whose failure takes it. Private to the compiler.
#pragma once

#include <algorithm>
#include <type_traits>

#include "common/pdsc/psc.h"

namespace psc {

// Thrown at the first failed check; PSCCompileToHw catches it.
struct CompileError {
    PSCResult eResult;
    std::array<char, 160> acMessage;
};

[[noreturn]] void Fail(PSCResult eResult, const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));

// For the checks against misuse of the instruction set.
inline void Require(bool bCondition, const char* pszMessage)
{
    if (!bCondition)
        Fail(PSCResult::Misuse, "%s", pszMessage);
}

[[noreturn]] inline void Unsupported(const char* pszMessage)
{
    Fail(PSCResult::Unsupported, "%s", pszMessage);
}

template <typename T>
PSCBlock<T> Allocate(const PSCContext& sContext, size_t uCount, const char* pszFailure)
{
    static_assert(std::is_trivially_copyable_v<T>);
    PSCBlock<T> block(static_cast<T*>(sContext.pfnAlloc(uCount * sizeof(T))), {sContext.pfnFree});
    if (!block)
        Fail(PSCResult::OutOfMemory, "%s", pszFailure);
    return block;
}

// An array in memory from the context's allocator.
template <typename T>
class List {
public:
    List(const PSCContext& sContext, const char* pszGrowthFailure)
        : m_sContext(sContext), m_pszGrowthFailure(pszGrowthFailure)
    {}

    void Reserve(size_t uCapacity, const char* pszFailure)
    {
        if (uCapacity <= m_uCapacity)
            return;
        PSCBlock<T> block = Allocate<T>(m_sContext, uCapacity, pszFailure);
        std::uninitialized_copy(begin(), end(), block.get());
        m_block = std::move(block);
        m_uCapacity = uCapacity;
    }

    void Append(const T& value)
    {
        constexpr size_t kFirstCapacity = 8;
        if (m_uSize == m_uCapacity)
            Reserve(m_uCapacity ? 2 * m_uCapacity : kFirstCapacity, m_pszGrowthFailure);
        std::construct_at(m_block.get() + m_uSize++, value);
    }

    // The last element takes its place.
    void Remove(uint32_t uIndex) { m_block[uIndex] = m_block[--m_uSize]; }

    // An exact copy that can outlive the compile; null when the list is empty.
    PSCBlock<T> Copy(const char* pszFailure) const
    {
        PSCBlock<T> block = m_uSize ? Allocate<T>(m_sContext, m_uSize, pszFailure) : PSCBlock<T>();
        std::uninitialized_copy(begin(), end(), block.get());
        return block;
    }

    uint32_t size() const { return m_uSize; }
    T* begin() const { return m_block.get(); }
    T* end() const { return begin() + m_uSize; }
    T& operator[](uint32_t uIndex) const { return m_block[uIndex]; }

private:
    const PSCContext& m_sContext;
    const char* m_pszGrowthFailure;
    PSCBlock<T> m_block{};
    uint32_t m_uSize = 0;
    size_t m_uCapacity = 0;
};

} // namespace psc
