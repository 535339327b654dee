// The stand-in compile: translation, the placing of constants, and the records that describe the result.
#include "sim/corvex/context.h"
#include "sim/corvex/translator.h"
#include "sim/services/faults.h"

#include <algorithm>
#include <bit>
#include <numeric>

namespace sim::corvex {
namespace {

using Buffer = CorvexConstantBuffer;

// The order in which the buffers fill the shared registers.
constexpr Buffer kPlacedBuffers[] = {Buffer::TextureState, Buffer::Ordinary, Buffer::Builtin};
constexpr uint32_t kCoefficientsPerComponent = 3;

class Compiler {
public:
    Compiler(const CorvexContext& context, const CorvexInstruction* psFirst, const CorvexBuiltinConstants& builtins,
             const CorvexCompileParams& params, CorvexHwProgram& hw)
        : m_context(context), m_builtins(builtins), m_params(params), m_hw(hw), m_program(Translate(psFirst))
    {}

    void Compile()
    {
        KeepRanges(Buffer::Ordinary, {m_params.psConstantRanges, m_params.uConstantRangeCount});
        KeepRanges(Buffer::TextureState, {m_params.psTextureRanges, m_params.uTextureRangeCount});
        PlaceConstants();
        ResolveConstants();
        ListInputs();
        WriteCode();
        Describe();
    }

private:
    template <typename T>
    T* Copy(const std::vector<T>& items) const
    {
        if (items.empty())
            return nullptr;
        T* pCopy = m_context.Copy(std::span(items));
        return pCopy ? pCopy : throw std::bad_alloc();
    }

    void KeepRanges(Buffer eBuffer, std::span<const CorvexConstantRange> asRanges)
    {
        for (const CorvexConstantRange& range : asRanges) {
            for (uint32_t uIndex = range.uFirst; uIndex < range.uEnd; ++uIndex)
                m_program.constantsRead[eBuffer].insert(uIndex);
        }
    }

    uint32_t BuiltinValue(uint32_t uIndex) const
    {
        if (uIndex >= m_builtins.uCount)
            throw InvalidProgram();
        return std::bit_cast<uint32_t>(m_builtins.pfValues[uIndex]);
    }

    void PlaceConstants()
    {
        m_hw.psTables = Copy(std::vector<CorvexConstantTable>(1));
        m_hw.uTableCount = 1;

        for (const Buffer eBuffer : kPlacedBuffers) {
            std::vector<CorvexConstantPlacement> asPlacements;
            for (const uint32_t uIndex : m_program.constantsRead[eBuffer]) {
                const auto uWord = static_cast<uint16_t>(m_words.size());
                m_words[{eBuffer, uIndex}] = uWord;
                asPlacements.push_back(
                    {.uSource = eBuffer == Buffer::Builtin ? BuiltinValue(uIndex) : uIndex, .uHwWord = uWord});
            }
            m_hw.psTables->asBuffers[ToUnderlying(eBuffer)] = {static_cast<uint32_t>(asPlacements.size()),
                                                               Copy(asPlacements)};
        }
        m_hw.uConstantCount = m_hw.uSharedRegisterCount = static_cast<uint32_t>(m_words.size());
        m_hw.uSharedRegisterBase = m_params.uSharedRegisterBase;
    }

    uint32_t SharedRegister(ConstantWord constant) const
    {
        const auto placed = m_words.find({Buffer{constant.uBuffer}, constant.uIndex});
        if (placed == m_words.end())
            throw InvalidProgram();
        return m_params.uSharedRegisterBase + placed->second;
    }

    void ResolveConstants()
    {
        for (shader::Operation& operation : m_program.operations) {
            for (shader::Source& source : operation.sources) {
                for (unsigned c = 0; c < kCorvexChannels; ++c) {
                    if (source.bank[c] == shader::Bank::Shared || source.bank[c] == shader::Bank::SharedIndexed)
                        source.word[c] = SharedRegister(std::bit_cast<ConstantWord>(source.word[c]));
                }
            }
        }
    }

    void ListInputs()
    {
        std::vector<CorvexInputLoad> asLoads;
        for (const uint32_t uRegister : m_program.iteratedRegisters) {
            asLoads.push_back(
                {uRegister == kPointCoordRegister ? CorvexInputKind::PointCoord : CorvexInputKind::Iterated, uRegister,
                 kCorvexChannels * uRegister, kCorvexChannels});
        }
        m_hw.psInputLoads = Copy(asLoads);
        m_hw.uInputLoadCount = static_cast<uint32_t>(asLoads.size());
        m_hw.uCoefficientCount = kCoefficientsPerComponent * kCorvexChannels * m_hw.uInputLoadCount;
    }

    void WriteCode()
    {
        const auto uOperations = static_cast<uint32_t>(m_program.operations.size());
        const shader::PartHeader header{shader::kPartMagic, uOperations,
                                        static_cast<uint32_t>(m_program.tempSlots.size()) * kCorvexChannels};
        if (header.uTempWords > shader::kTempWords)
            throw InvalidProgram();

        std::vector<uint8_t> code;
        const auto append = [&](const void* pvData, size_t uBytes) {
            std::copy_n(static_cast<const uint8_t*>(pvData), uBytes, std::back_inserter(code));
        };
        append(&header, sizeof(header));
        append(m_program.operations.data(), uOperations * sizeof(shader::Operation));
        m_hw.uEndIndex = static_cast<uint32_t>(code.size() / sizeof(uint32_t));
        append(&shader::kEndInstruction, sizeof(shader::kEndInstruction));

        m_hw.pCode = Copy(code);
        m_hw.uCodeSize = static_cast<uint32_t>(code.size());
        m_hw.uInstructionCount = uOperations + 1;
    }

    // Outputs are never packed: cached fragment variants rely on each staying in the register of its semantic id.
    void Describe()
    {
        m_hw.uProgramType =
            m_params.eProgramType == CorvexProgramType::Vertex ? CorvexProgramType::Vertex : CorvexProgramType::Pixel;
        m_hw.uEntryMode = m_hw.uExitMode = CorvexExecutionMode::PerPixel;
        m_hw.uTempGranule = 1;
        m_hw.uTempCount = std::min(static_cast<uint32_t>(m_program.tempSlots.size()), m_params.uTempLimit);
        m_hw.uAttributeCount = m_program.uAttributeWords;
        m_hw.uCodeIndex = kCorvexNoIndex;
        m_hw.auInputUsage.fill(~0u);
        std::iota(m_hw.auOutputRegister.begin(), m_hw.auOutputRegister.end(), 0);
    }

    const CorvexContext& m_context;
    const CorvexBuiltinConstants& m_builtins;
    const CorvexCompileParams& m_params;
    CorvexHwProgram& m_hw;
    Translation m_program;
    std::map<std::pair<Buffer, uint32_t>, uint32_t> m_words; // of the placed constants
};

} // namespace
} // namespace sim::corvex

CorvexError ZOLCorvexCompileToHw(CorvexContext* hContext, const CorvexInstruction* psFirst,
                                 const CorvexBuiltinConstants* psBuiltins, CorvexCompileParams* psParams,
                                 CorvexHwProgram* psHw)
{
    if (const ZOLSRV_ERROR eInjected = sim::InjectedError(__func__))
        return static_cast<CorvexError>(eInjected);

    CorvexError eError;
    try {
        sim::corvex::Compiler(*hContext, psFirst, *psBuiltins, *psParams, *psHw).Compile();
        psHw->psParams = psParams;
        return CorvexError::None;
    } catch (const sim::corvex::InvalidProgram&) {
        eError = CorvexError::InvalidProgram;
    } catch (const std::bad_alloc&) {
        eError = CorvexError::OutOfMemory;
    }
    ZOLCleanupCorvexHw(hContext, psHw);
    return eError;
}
