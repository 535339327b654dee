// Rounding, and sums and products that report an overflow.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <optional>
#include <type_traits>

template <std::integral T>
constexpr T DivCeil(T value, std::type_identity_t<T> divisor)
{
    return static_cast<T>(value / divisor + (value % divisor != 0));
}

// The multiple need not be a power of two.
template <std::integral T>
constexpr T AlignUp(T value, std::type_identity_t<T> multiple)
{
    return static_cast<T>(DivCeil(value, multiple) * multiple);
}

template <std::integral T>
constexpr T AlignDown(T value, std::type_identity_t<T> multiple)
{
    return static_cast<T>(value - value % multiple);
}

// Both give 0 for 0.
constexpr uint32_t FloorLog2(uint64_t value)
{
    return value ? static_cast<uint32_t>(std::bit_width(value)) - 1 : 0;
}

constexpr uint32_t CeilLog2(uint64_t value)
{
    return value ? static_cast<uint32_t>(std::bit_width(value - 1)) : 0;
}

// Whether [offset, offset + size) lies inside [0, limit), also for values whose sum would wrap.
constexpr bool RangeFits(uint64_t offset, uint64_t size, uint64_t limit)
{
    return offset <= limit && size <= limit - offset;
}

// A 64-bit size that remembers whether any step of its computation overflowed.
class CheckedSize {
public:
    constexpr CheckedSize(uint64_t value = 0) : m_value(value) {}

    constexpr std::optional<uint64_t> Value() const { return m_bOverflow ? std::nullopt : std::optional(m_value); }
    constexpr bool FitsIn(uint64_t limit) const { return !m_bOverflow && m_value <= limit; }

    friend constexpr CheckedSize operator+(CheckedSize a, CheckedSize b)
    {
        a.m_bOverflow |= __builtin_add_overflow(a.m_value, b.m_value, &a.m_value) || b.m_bOverflow;
        return a;
    }

    friend constexpr CheckedSize operator*(CheckedSize a, CheckedSize b)
    {
        a.m_bOverflow |= __builtin_mul_overflow(a.m_value, b.m_value, &a.m_value) || b.m_bOverflow;
        return a;
    }

private:
    uint64_t m_value;
    bool m_bOverflow = false;
};

constexpr uint32_t Low32(uint64_t value)
{
    return static_cast<uint32_t>(value);
}

constexpr uint32_t High32(uint64_t value)
{
    return static_cast<uint32_t>(value >> 32);
}
