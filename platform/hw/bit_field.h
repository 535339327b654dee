// A named run of bits in a hardware word. Calling it places a value; Get and Set read and replace one.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

template <typename Word, unsigned Shift, unsigned Width = 1>
struct BitField {
    static_assert(std::is_unsigned_v<Word> && Width > 0 && Shift + Width <= std::numeric_limits<Word>::digits);

    static constexpr unsigned kShift = Shift;
    static constexpr unsigned kWidth = Width;
    static constexpr Word kMax = std::numeric_limits<Word>::max() >> (std::numeric_limits<Word>::digits - Width);
    static constexpr Word kMask = static_cast<Word>(kMax << Shift);

    // Takes an integer, a bool or an enumerator, and cuts it to the field's width.
    template <typename Value>
    constexpr Word operator()(Value value) const
    {
        return static_cast<Word>((static_cast<Word>(value) & kMax) << Shift);
    }

    template <typename Value = Word>
    constexpr Value Get(Word word) const
    {
        return static_cast<Value>((word >> Shift) & kMax);
    }

    constexpr bool Test(Word word) const { return (word & kMask) != 0; }

    template <typename Value>
    constexpr void Set(Word& word, Value value) const
    {
        word = static_cast<Word>((word & ~kMask) | (*this)(value));
    }
};
