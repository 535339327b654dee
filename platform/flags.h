// A set of the bits that an enum names. It has the size and layout of the enum's underlying word, so it can sit in a
// record that is shared with an outside party.
#pragma once

#include <type_traits>

template <typename Enum>
constexpr std::underlying_type_t<Enum> ToUnderlying(Enum value)
{
    return static_cast<std::underlying_type_t<Enum>>(value);
}

template <typename Enum>
class Flags {
public:
    using Word = std::underlying_type_t<Enum>;

    constexpr Flags() = default;
    constexpr Flags(Enum bit) : m_word(ToUnderlying(bit)) {}

    static constexpr Flags FromRaw(Word word) { return static_cast<Enum>(word); }
    constexpr Word Raw() const { return m_word; }

    constexpr bool Any() const { return m_word != 0; }
    constexpr bool Any(Flags bits) const { return (m_word & bits.m_word) != 0; }
    constexpr bool All(Flags bits) const { return (m_word & bits.m_word) == bits.m_word; }
    constexpr bool None() const { return !Any(); }
    constexpr bool None(Flags bits) const { return !Any(bits); }

    constexpr void Clear(Flags bits) { *this = Without(bits); }
    constexpr void Assign(Flags bits, bool bSet) { *this = bSet ? *this | bits : Without(bits); }
    constexpr Flags Without(Flags bits) const { return FromRaw(static_cast<Word>(m_word & ~bits.m_word)); }

    constexpr Flags& operator|=(Flags bits) { return *this = *this | bits; }
    constexpr Flags& operator&=(Flags bits) { return *this = *this & bits; }
    friend constexpr Flags operator|(Flags a, Flags b) { return FromRaw(static_cast<Word>(a.m_word | b.m_word)); }
    friend constexpr Flags operator&(Flags a, Flags b) { return FromRaw(static_cast<Word>(a.m_word & b.m_word)); }
    friend constexpr bool operator==(Flags, Flags) = default;

private:
    Word m_word = 0;
};

// Written after an enum of bits, so that two of its enumerators can be joined with |.
#define NJ_DECLARE_FLAGS(Enum)                                                                                         \
    constexpr Flags<Enum> operator|(Enum a, Enum b)                                                                    \
    {                                                                                                                  \
        return Flags<Enum>(a) | b;                                                                                     \
    }                                                                                                                  \
    static_assert(std::is_enum_v<Enum>)
