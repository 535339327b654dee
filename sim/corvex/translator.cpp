/*
 * Turns a linked list of instructions into a flat list of operations whose operands are register
 * words. Translate checks the frame of the list and passes each instruction in it except Nop to
 * Translator::Add, which looks up a rule, resolves the sources and then places the destination.
 * Resolving also has a side effect: Locate records in the shared Translation which temporaries,
 * constants, iterated registers and attribute words the program uses. A malformed program throws
 * InvalidProgram, while a valid one that cannot be run here still translates, with NotModelled in
 * place of the operation.
 */
#include "sim/corvex/translator.h"

#include <algorithm>
#include <bit>

namespace sim::corvex {
namespace {

using shader::Bank;
using shader::Op;
using shader::Operation;
using Opcode = CorvexOpcode;
using Type = CorvexRegisterType;

// Lies outside the four channel bits, so it cannot be mistaken for a real read mask. Add replaces
// it with the instruction's write mask.
constexpr uint8_t kAsWritten = 0xFF;

// uSourceCount covers just the leading sources that Add resolves with the common read mask. Sample
// and Unpack have zero here because AddSpecialOperands resolves theirs.
struct Rule {
    Opcode eOpcode;
    Op op;
    uint8_t uSourceCount;
    uint8_t uReadMask = kAsWritten;
};

// A read mask is given where the channels read do not follow the channels written: a Dot3 that
// writes only x still reads x, y and z of both sources.
constexpr Rule kRules[] = {
    {Opcode::Add, Op::Add, 2},
    {Opcode::Sub, Op::Sub, 2},
    {Opcode::Mul, Op::Mul, 2},
    {Opcode::Mad, Op::Mad, 3},
    {Opcode::Dot3, Op::Dot3, 2, CorvexMask::kXYZ},
    {Opcode::Dot4, Op::Dot4, 2, CorvexMask::kXYZW},
    {Opcode::Rcp, Op::Rcp, 1},
    {Opcode::Rsq, Op::Rsq, 1},
    {Opcode::Exp2, Op::Exp2, 1},
    {Opcode::Log2, Op::Log2, 1},
    {Opcode::IntegerPart, Op::IntegerPart, 1},
    {Opcode::Lerp, Op::Lerp, 3},
    {Opcode::Min, Op::Min, 2},
    {Opcode::Max, Op::Max, 2},
    {Opcode::Abs, Op::Abs, 1},
    {Opcode::And, Op::And, 2},
    {Opcode::Not, Op::Not, 1},
    {Opcode::Or, Op::Or, 2},
    {Opcode::Xor, Op::Xor, 2},
    {Opcode::Mov, Op::Mov, 1},
    {Opcode::MovIndex, Op::ToIndex, 1},
    {Opcode::Compare, Op::Compare, 3, CorvexMask::kX},
    {Opcode::AlphaTest, Op::AlphaTest, 3, CorvexMask::kX},
    {Opcode::If, Op::If, 0},
    {Opcode::Else, Op::Else, 0},
    {Opcode::EndIf, Op::EndIf, 0},
    {Opcode::Sample, Op::Sample, 0},
    {Opcode::Unpack, Op::Unpack, 0},
    {Opcode::UnpackFixed, Op::UnpackFixed, 1},
    {Opcode::Pack, Op::Pack, 1},
    {Opcode::PixelBlend, Op::PixelBlend, 1, CorvexMask::kXYZW},
    {Opcode::SampleMultisampled, Op::NotModelled, 0},
    {Opcode::PackInteger, Op::NotModelled, 0},
    {Opcode::UnpackInteger, Op::NotModelled, 0},
};

struct Location {
    Bank bank;
    uint32_t uWord;
};

shader::Blend DecodeBlend(const CorvexOperand& operand)
{
    // Undoes the cast in ZOLCorvexEncodePixelBlendParams.
    const auto blend = std::bit_cast<CorvexPixelBlend>(operand);
    const auto factor = [](CorvexBlendFactor value) {
        return shader::BlendFactor{static_cast<uint8_t>(value.eTerm), value.bOneMinus != 0};
    };
    return {{static_cast<uint8_t>(blend.eColourEquation), static_cast<uint8_t>(blend.eAlphaEquation)},
            {factor(blend.sSourceColour), factor(blend.sSourceAlpha)},
            {factor(blend.sDestColour), factor(blend.sDestAlpha)}};
}

// What compiles, but is a device fault when it runs.
bool IsModelled(const CorvexInstruction& instruction, const Operation& operation)
{
    const bool bPacks = operation.op == Op::Pack || operation.op == Op::Unpack || operation.op == Op::PixelBlend;
    // A mode with zero element bits has no known layout. The clamp and scale fields are compared
    // by order, so a value numbered above kSaturate or kScale4 counts as not modelled.
    return (!bPacks || shader::ElementBits(PackMode{operation.uMode}) != 0) &&
           (instruction.sDest.eType != Type::Pixel || instruction.sDest.uNumber == 0) &&
           (operation.uResult & CorvexResult::kClampMask) <= CorvexResult::kSaturate &&
           (operation.uResult & CorvexResult::kScaleMask) <= CorvexResult::kScale4;
}

class Translator {
public:
    Translation result;

    void Add(const CorvexInstruction& instruction)
    {
        const Rule* psRule = std::ranges::find(kRules, instruction.eOpcode, &Rule::eOpcode);
        if (psRule == std::end(kRules))
            throw InvalidProgram();

        Operation operation{.op = psRule->op, .uSourceCount = psRule->uSourceCount};
        operation.uWriteMask = instruction.sDest.uChannels & CorvexMask::kXYZW;
        // Must be settled before the sources are resolved, since Resolve fills in only the
        // channels in this mask.
        operation.uReadMask = psRule->uReadMask == kAsWritten ? operation.uWriteMask : psRule->uReadMask;
        operation.uResult = static_cast<uint8_t>(instruction.sDest.uFlags);
        operation.bPredicated = instruction.ePredicate == CorvexPredicate::IfTrue;

        for (uint32_t i = 0; i < operation.uSourceCount; ++i)
            operation.sources[i] = Resolve(instruction.asSrc[i], operation.uReadMask);
        AddSpecialOperands(instruction, operation);

        // The destination is located at component zero, so uDestWord is the register's first word
        // and the write mask says which channels from there are stored. An instruction that writes
        // nothing must not reach Locate, which would record a register or throw.
        if (operation.uWriteMask != 0 && instruction.sDest.eType != Type::Predicate) {
            const Location dest = Locate(instruction.sDest, 0);
            operation.destBank = dest.bank;
            operation.uDestWord = dest.uWord;
        }
        // Comes last, because it needs the mode set by AddSpecialOperands. By now the operands are
        // resolved, so their registers and constants stay recorded even for an operation that is
        // not modelled.
        if (!IsModelled(instruction, operation))
            operation.op = Op::NotModelled;
        result.operations.push_back(operation);
    }

private:
    void AddSpecialOperands(const CorvexInstruction& instruction, Operation& operation)
    {
        const auto& asSrc = instruction.asSrc;
        switch (operation.op) {
        case Op::Add:
            // One U32 source is enough to make the whole addition an integer one.
            if (asSrc[0].eFormat == CorvexDataFormat::U32 || asSrc[1].eFormat == CorvexDataFormat::U32)
                operation.op = Op::AddInteger;
            break;
        case Op::Sample:
            if (asSrc[4].eType != Type::SampleDimension)
                throw InvalidProgram();
            operation.uMode = static_cast<uint8_t>(asSrc[4].uNumber);
            // The dimension decides how many coordinates are read: two for Flat, three for the
            // others. It replaces the mask taken from the write mask, which says nothing about
            // coordinates.
            operation.uReadMask =
                operation.uMode == ToUnderlying(CorvexSampleDimension::Flat) ? CorvexMask::kXY : CorvexMask::kXYZ;
            operation.sources = {Resolve(asSrc[0], operation.uReadMask), Resolve(asSrc[1], CorvexMask::kX),
                                 Resolve(asSrc[2], CorvexMask::kX)};
            break;
        case Op::Pack:
        case Op::Unpack:
            // The mode and the normalise flag are carried in the numbers of sources 1 and 2, which
            // are not registers. Pack's source 0 was already resolved in Add as whole words, but
            // Unpack's needs the mode first, to know the element size.
            operation.uMode = static_cast<uint8_t>(asSrc[1].uNumber);
            operation.bNormalise = asSrc[2].uNumber != 0;
            if (operation.op == Op::Unpack)
                operation.sources[0] = ResolvePacked(asSrc[0], operation);
            break;
        case Op::PixelBlend:
            operation.uMode = static_cast<uint8_t>(asSrc[4].uNumber);
            operation.bNormalise = true;
            operation.blend = DecodeBlend(asSrc[kCorvexBlendParamsSource]);
            // Source 0 was resolved in Add; this second one is read as packed elements, so uMode
            // has to be set before the call.
            operation.sources[1] = ResolvePacked(asSrc[2], operation);
            break;
        default: break;
        }
    }

    Location Attribute(Bank bank, uint32_t uWord)
    {
        // Keeps the highest word used plus one, so unused words below it count too: touching only
        // word 6 gives 7.
        result.uAttributeWords = std::max(result.uAttributeWords, uWord + 1);
        return {bank, uWord};
    }

    Location Iterated(uint32_t uRegister, uint32_t uComponent)
    {
        result.iteratedRegisters.insert(uRegister);
        return {Bank::Input, kCorvexChannels * uRegister + uComponent};
    }

    Location Locate(const CorvexOperand& operand, uint32_t uComponent)
    {
        const uint32_t uWord = kCorvexChannels * operand.uNumber + uComponent;
        switch (operand.eType) {
        case Type::Temp: {
            // Slots are handed out in order of first use, and a known register keeps its slot. If
            // register 7 is met first and then register 3, they get slots 0 and 1, and the y of
            // register 3 is word 4 * 1 + 1 = 5.
            const auto slot = result.tempSlots.try_emplace(operand.uNumber, result.tempSlots.size()).first;
            return {Bank::Temp, kCorvexChannels * slot->second + uComponent};
        }
        case Type::Constant:
            // The set holds each word once, however many operands read it.
            result.constantsRead[operand.eBuffer].insert(uWord);
            return {operand.eAddressing == CorvexAddressing::ByIndexRegister ? Bank::SharedIndexed : Bank::Shared,
                    std::bit_cast<uint32_t>(
                        ConstantWord{static_cast<uint16_t>(uWord), static_cast<uint16_t>(operand.eBuffer)})};
        case Type::Iterated: return Iterated(operand.uNumber, uComponent);
        case Type::PointCoord: return Iterated(kPointCoordRegister, uComponent);
        case Type::VertexInput: return Attribute(Bank::Input, uWord);
        // Outputs are numbered by word, inputs by register of four words: component 1 of output 5
        // is word 6, but of input 5 it is word 21.
        case Type::VertexOutput: return Attribute(Bank::Output, operand.uNumber + uComponent);
        case Type::Pixel: return {Bank::Pixel, uWord};
        case Type::ColourIn:
        case Type::ColourOut: return {Bank::Colour, uWord};
        case Type::Index: return {Bank::Index, 0};
        case Type::CompareCode:
        // The number itself is the value, so each channel that reads it gets the same bits.
        case Type::Immediate: return {Bank::Immediate, operand.uNumber};
        case Type::Fragment:
            if (operand.uNumber == ToUnderlying(CorvexFragmentValue::Position))
                return {Bank::Position, uComponent};
            if (operand.uNumber == ToUnderlying(CorvexFragmentValue::FrontFacing))
                return {Bank::FrontFacing, 0};
            [[fallthrough]];
        default: throw InvalidProgram();
        }
    }

    // A selector picks an element of uElementBits, and the channel reads the word that holds it.
    shader::Source Resolve(const CorvexOperand& operand, uint32_t uReadMask, uint32_t uElementBits = shader::kWordBits)
    {
        shader::Source source{.uModifier = operand.uFlags & ~uint32_t{CorvexModifier::kTexelCoordinate}};
        for (unsigned c = 0; c < kCorvexChannels; ++c) {
            // Skipped channels are neither recorded as used nor checked, so a bad selector in a
            // channel that is not read does no harm.
            if ((uReadMask >> c & 1) == 0)
                continue;

            const CorvexSelector eSelector = SelectorOf(CorvexSwizzle{operand.uChannels}, c);
            // This and the choice below rely on the order of the selectors: X to W first, then
            // One, then Zero.
            if (eSelector > CorvexSelector::Zero)
                throw InvalidProgram();
            const Location location =
                eSelector <= CorvexSelector::W
                    ? Locate(operand, ToUnderlying(eSelector) * uElementBits / shader::kWordBits)
                    : Location{Bank::Immediate,
                               std::bit_cast<uint32_t>(eSelector == CorvexSelector::One ? 1.0f : 0.0f)};
            source.bank[c] = location.bank;
            source.word[c] = location.uWord;
        }
        return source;
    }

    shader::Source ResolvePacked(const CorvexOperand& operand, Operation& operation)
    {
        // Resolve keeps only the word, so the element's number is stored separately to tell which
        // part of that word is meant.
        for (unsigned c = 0; c < kCorvexChannels; ++c)
            operation.element[c] = static_cast<uint8_t>(SelectorOf(CorvexSwizzle{operand.uChannels}, c));
        // A mode without a known layout gives zero bits, which puts every selected element in word
        // 0. IsModelled then turns the operation into NotModelled.
        return Resolve(operand, operation.uReadMask, shader::ElementBits(PackMode{operation.uMode}));
    }
};

} // namespace

Translation Translate(const CorvexInstruction* psFirst)
{
    if (!psFirst || psFirst->eOpcode != Opcode::Preamble)
        throw InvalidProgram();

    Translator translator;
    for (const CorvexInstruction* psInstruction = psFirst->psNext; psInstruction;
         psInstruction = psInstruction->psNext) {
        // End finishes the program, and whatever is linked after it is ignored. The move is
        // spelled out because result is a member, which a return statement would otherwise copy.
        if (psInstruction->eOpcode == Opcode::End)
            return std::move(translator.result);
        if (psInstruction->eOpcode != Opcode::Nop)
            translator.Add(*psInstruction);
    }
    // Reached when the list runs out before an End, which makes the program invalid.
    throw InvalidProgram();
}

} // namespace sim::corvex
