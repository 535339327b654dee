// Short ways to write instruction lists, and a compile that keeps its messages and counts its allocations.
#pragma once

#include "common/pdsc/psc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Program = std::vector<PSCInstruction>;
using Words = std::vector<uint32_t>;

template <PSCRegType eType, PSCSize eSize = PSCSize::Bits32>
constexpr PSCOperand Reg(uint32_t uRegister)
{
    return PSCOperand::Make(eType, uRegister, eSize);
}

inline constexpr auto T = Reg<PSCRegType::Temp>;
inline constexpr auto T64 = Reg<PSCRegType::Temp, PSCSize::Bits64>;
inline constexpr auto P = Reg<PSCRegType::PTemp>;
inline constexpr auto P64 = Reg<PSCRegType::PTemp, PSCSize::Bits64>;
inline constexpr auto Imm = PSCOperand::Immediate32;
inline constexpr auto Imm64 = PSCOperand::Immediate64;
inline constexpr auto C = PSCOperand::Const32;
inline constexpr auto C64 = PSCOperand::Const64;
inline constexpr auto L = PSCOperand::Label;
inline constexpr PSCOperand kNone{};

constexpr PSCInstruction I(PSCOpcode eOpcode, PSCOperand sDest = {}, PSCOperand sSource0 = {}, PSCOperand sSource1 = {},
                           PSCOperand sSource2 = {})
{
    return {eOpcode, 0, false, sDest, sSource0, sSource1, sSource2};
}

constexpr PSCInstruction With(uint32_t uFlags, PSCInstruction sInstruction)
{
    sInstruction.uFlags = uFlags;
    return sInstruction;
}

constexpr PSCInstruction Predicated(PSCInstruction sInstruction)
{
    sInstruction.bPredicated = true;
    return sInstruction;
}

constexpr PSCInstruction Select(PSCPredicate ePredicate)
{
    return I(PSCOpcode::SetP, kNone, PSCOperand::Predicate(ePredicate));
}

constexpr PSCInstruction Fetch(uint32_t uDest, uint32_t uStream, uint32_t uDivisor = 0, uint32_t uComponentSize = 4)
{
    constexpr uint32_t kStride = 20, kOffset = 4, kSize = 16;
    return I(PSCOpcode::VtxFetch, Imm(uDest), Reg<PSCRegType::VertexBuffer, PSCSize::Bits64>(uStream),
             {uDivisor, kStride, 0, false, PSCRegType::PerBufferState},
             {kOffset, kSize, uComponentSize, false, PSCRegType::PerElementState});
}

class CompilerTest : public testing::Test {
protected:
    ~CompilerTest() override
    {
        m_sOutput = {};
        EXPECT_EQ(s_iLiveBlocks, 0);
    }

    PSCResult Compile(const Program& program, const PSCProgramHeader& sHeader)
    {
        m_messages.clear();
        const PSCContext sContext{
            [](size_t uBytes) { return s_iAllocationsLeft-- == 0 ? nullptr : (++s_iLiveBlocks, std::malloc(uBytes)); },
            [](void* pvBlock) { --s_iLiveBlocks, std::free(pvBlock); }, &m_messages,
            [](void* pvLog, const char* pszText) {
                static_cast<std::vector<std::string>*>(pvLog)->push_back(pszText);
            }};
        return PSCCompileToHw(sContext, sHeader, program, m_sOutput);
    }

    Words Code() const { return {m_sOutput.Code().begin(), m_sOutput.Code().end()}; }

    // The data segment as it is when every value of the caller is 0.
    Words Data() const
    {
        Words auData;
        for (const PSCConstLoad& sLoad : m_sOutput.ConstLoads()) {
            using enum PSCConstLoadKind;
            const bool bWide =
                sLoad.eKind == Literal64 || sLoad.eKind == CallerAddress || sLoad.eKind == VertexBufferAddress;
            const size_t uDword = sLoad.uOffset / 4;
            auData.resize(std::max(auData.size(), uDword + 1 + bWide));
            auData[uDword] = sLoad.Resolve32(0);
            if (bWide)
                auData[uDword + 1] = static_cast<uint32_t>(sLoad.Resolve64(0) >> 32);
        }
        return auData;
    }

    static inline int s_iLiveBlocks = 0;
    static inline int s_iAllocationsLeft = -1; // until one fails
    PSCOutput m_sOutput;
    std::vector<std::string> m_messages;
};
