// The names that one property list has given so far, for the parsers that refuse a name given twice. Owned by the
// parser's own stack frame; no lock.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

class OCL_PropertyNames {
public:
    // False when the list gave this name before. A parser refuses an unknown name at once, so a list that it accepts
    // names no more than the few it knows; one with more names than kCapacity is refused as if it repeated one.
    bool AddOnce(uint64_t uName)
    {
        const auto given = std::span(m_auNames).first(m_uCount);
        if (m_uCount == kCapacity || std::ranges::find(given, uName) != given.end())
            return false;
        m_auNames[m_uCount++] = uName;
        return true;
    }

private:
    static constexpr size_t kCapacity = 16;
    std::array<uint64_t, kCapacity> m_auNames{};
    size_t m_uCount = 0;
};
