// Operands of Corvex instructions as values, so that generators can be written like the formulas that they emit.
#pragma once

#include "platform/corvex/instruction.h"
#include "platform/flags.h"

#include <bit>
#include <initializer_list>

// A register that can stand as a destination or as a source. Naming channels serves both roles: r.y() writes only y,
// and reads y in every channel; r.xyz() writes three channels, and reads each in its place.
class Operand {
    // It comes first because Clang evaluates a member template only when it is defined before its users.
    template <typename Field, typename Value>
    constexpr Operand With(Field Operand::*pField, Value value) const
    {
        Operand copy = *this;
        copy.*pField = static_cast<Field>(value);
        return copy;
    }

public:
    constexpr Operand(CorvexRegisterType eType, uint32_t uNumber, CorvexConstantBuffer eBuffer = {})
        : m_eType(eType), m_uNumber(uNumber), m_eBuffer(eBuffer)
    {}

    constexpr Operand Channel(unsigned uChannel) const
    {
        const auto eSelector = static_cast<CorvexSelector>(uChannel);
        return Masked(1u << uChannel).Swizzled(MakeSwizzle(eSelector, eSelector, eSelector, eSelector));
    }
    constexpr Operand x() const { return Channel(0); }
    constexpr Operand y() const { return Channel(1); }
    constexpr Operand z() const { return Channel(2); }
    constexpr Operand w() const { return Channel(3); }
    constexpr Operand xy() const { return Masked(CorvexMask::kXY); }
    constexpr Operand xyz() const { return Masked(CorvexMask::kXYZ); }

    constexpr Operand Masked(uint32_t uMask) const { return With(&Operand::m_uMask, uMask); }
    constexpr Operand Swizzled(CorvexSwizzle eSwizzle) const { return With(&Operand::m_eSwizzle, eSwizzle); }
    constexpr Operand As(CorvexDataFormat eFormat) const { return With(&Operand::m_eFormat, eFormat); }
    constexpr Operand AsBits() const { return As(CorvexDataFormat::U32); }

    // The register uCount further on, such as a later row of a matrix.
    constexpr Operand Offset(uint32_t uCount) const { return With(&Operand::m_uNumber, m_uNumber + uCount); }
    // The constant of the matrix that the index register selects.
    constexpr Operand Indexed() const { return With(&Operand::m_eAddressing, CorvexAddressing::ByIndexRegister); }

    constexpr Operand Modified(uint16_t uModifier) const { return With(&Operand::m_uModifier, uModifier); }
    constexpr Operand OneMinus() const { return Modified(CorvexModifier::kOneMinus); }
    constexpr Operand operator-() const { return Modified(m_uModifier ^ CorvexModifier::kNegate); }
    constexpr bool IsModified() const { return m_uModifier != 0; }

    constexpr Operand WithResult(uint16_t uResult) const { return With(&Operand::m_uResult, uResult); }
    constexpr Operand Saturated() const { return WithResult(m_uResult | CorvexResult::kSaturate); }

    constexpr CorvexRegisterType Type() const { return m_eType; }
    constexpr bool IsSameRegister(const Operand& other) const
    {
        return m_eType == other.m_eType && m_uNumber == other.m_uNumber;
    }

    constexpr CorvexOperand Dest() const { return {m_uNumber, m_eType, m_eFormat, m_uMask, m_uResult}; }

    constexpr CorvexOperand Source() const
    {
        CorvexOperand source{m_uNumber, m_eType, m_eFormat, ToUnderlying(m_eSwizzle), m_uModifier, m_eAddressing};
        source.eBuffer = m_eBuffer;
        source.uWordsPerIndex = m_eAddressing == CorvexAddressing::ByIndexRegister ? kWordsPerMatrix : 0;
        return source;
    }

    static constexpr uint32_t kWordsPerMatrix = 16;

private:
    CorvexRegisterType m_eType;
    uint32_t m_uNumber;
    CorvexConstantBuffer m_eBuffer;
    CorvexDataFormat m_eFormat = CorvexDataFormat::F32;
    CorvexAddressing m_eAddressing = CorvexAddressing::Absolute;
    CorvexSwizzle m_eSwizzle = CorvexSwizzle::XYZW;
    uint16_t m_uModifier = 0;
    uint16_t m_uMask = CorvexMask::kXYZW;
    uint16_t m_uResult = 0;
};

constexpr Operand Temp(uint32_t uNumber)
{
    return {CorvexRegisterType::Temp, uNumber};
}

constexpr Operand Constant(uint32_t uNumber, CorvexConstantBuffer eBuffer = CorvexConstantBuffer::Ordinary)
{
    return {CorvexRegisterType::Constant, uNumber, eBuffer};
}

constexpr Operand Pixel(uint32_t uRegister)
{
    return {CorvexRegisterType::Pixel, uRegister};
}

constexpr Operand FragmentValue(CorvexFragmentValue eValue)
{
    return {CorvexRegisterType::Fragment, ToUnderlying(eValue)};
}

// Takes an integer, a bool or an enumerator.
template <typename Value>
constexpr Operand Immediate(Value value)
{
    return {CorvexRegisterType::Immediate, static_cast<uint32_t>(value)};
}

constexpr Operand Immediate(float fValue)
{
    return Immediate(std::bit_cast<uint32_t>(fValue));
}

constexpr Operand CompareCode(CorvexCompareCode eCode)
{
    return {CorvexRegisterType::CompareCode, ToUnderlying(eCode)};
}

constexpr Operand SampleDimension(CorvexSampleDimension eDimension)
{
    return {CorvexRegisterType::SampleDimension, ToUnderlying(eDimension)};
}

inline constexpr Operand kUnused = Temp(0).x().Masked(0);
inline constexpr Operand kAllOnes = Immediate(~0u);
inline constexpr Operand kPredicate = Operand(CorvexRegisterType::Predicate, 0).x();
inline constexpr Operand kFirstBuiltin = Constant(0, CorvexConstantBuffer::Builtin);

// The built-in constants of the vertex and texture-blend programs.
namespace Builtin {
inline constexpr std::array kValues{0.0f, 0.5f, 1.0f, 2.0f};
inline constexpr Operand kZero = kFirstBuiltin.x();
inline constexpr Operand kHalf = kFirstBuiltin.y();
inline constexpr Operand kOne = kFirstBuiltin.z();
inline constexpr Operand kTwo = kFirstBuiltin.w();
} // namespace Builtin

using Sources = std::initializer_list<Operand>;

// Both leave the operands that are not given zero, or as the back end's defaults have them.
CorvexInstruction MakeInstruction(CorvexOpcode eOpcode, const Operand& dest = kUnused, Sources sources = {});
CorvexInstruction MakeInstruction(CorvexContext* hCorvex, CorvexOpcode eOpcode, const Operand& dest, Sources sources);

// The first instruction of every program.
CorvexInstruction MakePreamble();
