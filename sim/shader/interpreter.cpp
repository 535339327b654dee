/*
 * Runs compiled shader code over four lanes at once. Program's constructor splits the code into
 * parts, and RunVertices and RunPixels execute these in order in one Invocation, so that what a
 * part leaves in the predicate, the index or the mapped registers reaches the next; the
 * temporaries start afresh. Step hands an operation to its handler, which reads sources through
 * the banks and stores through Write, where the active lanes and the predicate decide what
 * changes. Branches do not jump: the operations are walked in sequence and lane masks switch their
 * effect on or off.
 */
#include "sim/shader/interpreter.h"

#include "platform/flags.h"
#include "sim/services/faults.h"
#include "sim/shader/lanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace sim::shader {
namespace {

constexpr float kFixedPointOne = 65536.0f;
constexpr unsigned kMaxNesting = 8;
// Rests on Index being the last enumerator; a bank added behind it would have no place in m_banks.
constexpr unsigned kBankCount = ToUnderlying(Bank::Index) + 1;

using Vector = std::array<Floats, kCorvexChannels>;

bool HasChannel(uint32_t uMask, unsigned uChannel)
{
    return (uMask >> uChannel & 1) != 0;
}

template <typename Function>
Floats EachLane(Floats values, Function function)
{
    return Floats{function(values[0]), function(values[1]), function(values[2]), function(values[3])};
}

// A lane that passes gets all its bits set, one that fails gets zero. If either side is a NaN,
// NotEqual and Always are the comparisons that pass.
Ints Compare(Floats a, uint32_t uCode, Floats b)
{
    switch (CorvexCompareCode{uCode}) {
    case CorvexCompareCode::Greater: return a > b;
    case CorvexCompareCode::Equal: return a == b;
    case CorvexCompareCode::GreaterEqual: return a >= b;
    case CorvexCompareCode::Less: return a < b;
    case CorvexCompareCode::NotEqual: return a != b;
    case CorvexCompareCode::LessEqual: return a <= b;
    case CorvexCompareCode::Never: return Ints{};
    case CorvexCompareCode::Always: return ~Ints{};
    }
    ThrowFault("shader: unknown comparison %u", uCode);
}

Floats ApplyModifier(Floats value, uint32_t uModifier)
{
    // The range modifiers exclude one another and come before the negation: 0.25 with kOneMinus
    // and kNegate becomes 0.75, then -0.75.
    switch (uModifier & CorvexModifier::kRangeMask) {
    case CorvexModifier::kOneMinus: value = 1 - value; break;
    case CorvexModifier::kExpand: value = 2 * value - 1; break;
    case CorvexModifier::kBias: value -= 0.5f; break;
    }
    return uModifier & CorvexModifier::kNegate ? -value : value;
}

// Scales before it saturates, so 0.75 with kScale2 and kSaturate becomes 1.5 and then 1.
Floats ApplyResult(Floats value, uint32_t uResult)
{
    if (uResult & CorvexResult::kScaleMask)
        value *= uResult & CorvexResult::kScale2 ? 2.0f : 4.0f;
    return uResult & CorvexResult::kSaturate ? Clamp(value, 0, 1) : value;
}

// The operations that treat each channel alike.
Floats Calculate(Op op, Floats a, Floats b, Floats c)
{
    switch (op) {
    case Op::Mov: return a;
    case Op::Add: return a + b;
    case Op::Sub: return a - b;
    case Op::Mul: return a * b;
    case Op::Mad: return a * b + c;
    // c is the weight of a: with a = 10, b = 20 and c = 0.25 the result is 2.5 + 15 = 17.5.
    case Op::Lerp: return a * c + b * (1 - c);
    case Op::Min: return Min(a, b);
    case Op::Max: return Max(a, b);
    case Op::Abs: return Max(a, -a);
    case Op::Rcp: return 1 / a;
    case Op::Rsq: return EachLane(a, [](float f) { return 1 / std::sqrt(f); });
    case Op::Exp2: return EachLane(a, [](float f) { return std::exp2(f); });
    case Op::Log2:
        // Zero, negative values and NaN give the lowest finite float, so that no infinity or NaN
        // enters later arithmetic from here.
        return EachLane(a, [](float f) { return f > 0 ? std::log2(f) : std::numeric_limits<float>::lowest(); });
    case Op::IntegerPart: return EachLane(a, [](float f) { return std::trunc(f); });
    // The result is an integer's bits carried in a float register: 3.7 becomes the bits of the
    // integer 3, as ReadIndexed expects to find them in m_index.
    case Op::ToIndex: return reinterpret_cast<Floats>(__builtin_convertvector(a, Ints));
    // The reverse case: the source holds the bits of a signed integer with 16 fraction bits, so
    // 0x00018000 is 98304 / 65536 = 1.5.
    case Op::UnpackFixed: return __builtin_convertvector(reinterpret_cast<Ints>(a), Floats) / kFixedPointOne;
    case Op::AddInteger: return AsFloats(AsWords(a) + AsWords(b));
    case Op::And: return AsFloats(AsWords(a) & AsWords(b));
    case Op::Or: return AsFloats(AsWords(a) | AsWords(b));
    case Op::Xor: return AsFloats(AsWords(a) ^ AsWords(b));
    case Op::Not: return AsFloats(~AsWords(a));
    default: ThrowFault("shader: unknown operation %u", ToUnderlying(op));
    }
}

// One run of a program over four lanes.
class Invocation {
public:
    // Inputs, outputs and pixel are mapped in place, so writes reach the caller's registers at
    // once and these must outlive the invocation; position and facing are copies. Some banks point
    // into this object, so a copy of it would still refer to the original's members. The immediate
    // and shared banks stay unmapped, with a count of zero, which makes Word refuse them as
    // destinations.
    Invocation(Registers& registers, std::span<const uint32_t> shared, TextureSampler* psSampler)
        : m_shared(shared), m_psSampler(psSampler), m_frontFacing(AsWords(registers.frontFacing))
    {
        std::ranges::transform(registers.position, m_position.begin(), AsWords);
        Map(Bank::Input, registers.inputs);
        Map(Bank::Output, registers.outputs);
        Map(Bank::Pixel, registers.pixel);
        Map(Bank::Colour, m_colour);
        Map(Bank::Position, m_position);
        Map(Bank::FrontFacing, {&m_frontFacing, 1});
        Map(Bank::Index, {&m_index, 1});
    }

    // uTempWords must not exceed kTempWords, which Program's constructor has checked. Clearing
    // m_writtenLanes as well as the values keeps a part from reading temporaries that an earlier
    // part left behind.
    void Run(std::span<const Operation> operations, uint32_t uTempWords)
    {
        Map(Bank::Temp, {m_temps, uTempWords});
        std::memset(m_temps, 0, uTempWords * sizeof(Words));
        std::memset(m_writtenLanes, 0, uTempWords);
        for (const Operation& operation : operations)
            Step(operation);
        // Closed blocks also mean that m_active is back to all lanes when the next part starts.
        if (m_uDepth != 0)
            ThrowFault("shader: a block is not closed");
    }

    LaneMask Kept() const { return m_kept; }

private:
    struct BankView {
        Words* pWords = nullptr;
        size_t uCount = 0;
    };

    void Map(Bank bank, std::span<Words> words) { m_banks[ToUnderlying(bank)] = {words.data(), words.size()}; }

    // The bank and word come straight from the code, so both are checked here before they index
    // anything.
    Words& Word(Bank bank, uint32_t uWord) const
    {
        const auto uBank = static_cast<unsigned>(bank);
        if (uBank >= kBankCount || uWord >= m_banks[uBank].uCount)
            ThrowFault("shader: bank %u has no word %u", uBank, uWord);
        return m_banks[uBank].pWords[uWord];
    }

    uint32_t SharedWord(uint32_t uWord) const
    {
        if (uWord >= m_shared.size())
            ThrowFault("shader: shared register %u was not loaded", uWord);
        return m_shared[uWord];
    }

    // Lanes may hold different indices: word 5 with index 3 reads shared word 5 + 16 * 3 = 53.
    // Inactive lanes read as zero, since their index may be stale and could fail the range check.
    Words ReadIndexed(uint32_t uWord) const
    {
        Words words{};
        for (unsigned uLane = 0; uLane < kLanes; ++uLane) {
            if (HasChannel(m_active, uLane))
                words[uLane] = SharedWord(uWord + kWordsPerIndex * m_index[uLane]);
        }
        return words;
    }

    Words ReadBits(const Source& source, unsigned uChannel) const
    {
        const uint32_t uWord = source.word[uChannel];
        const Bank bank = source.bank[uChannel];
        switch (bank) {
        case Bank::Immediate: return Words{} + uWord;
        case Bank::Shared: return Words{} + SharedWord(uWord);
        case Bank::SharedIndexed: return ReadIndexed(uWord);
        default: break;
        }

        const Words words = Word(bank, uWord);
        // Only active lanes need a written value: if lanes 0 and 1 were written and lanes 0 to 2
        // are active, 0111 & ~0011 leaves lane 2 and faults. Word must come first, as it has
        // checked uWord against the bank by now.
        if (bank == Bank::Temp && (m_active & ~m_writtenLanes[uWord]) != 0)
            ThrowFault("shader: temporary word %u is read before it is written", uWord);
        return words;
    }

    Floats Read(const Source& source, unsigned uChannel) const
    {
        const Floats value = AsFloats(ReadBits(source, uChannel));
        return source.uModifier != 0 ? ApplyModifier(value, source.uModifier) : value;
    }

    // Replaces the bits of uBitMask in the lanes that the operation runs in.
    void Write(const Operation& operation, uint32_t uOffset, Words bits, uint32_t uBitMask = ~0u)
    {
        const uint32_t uWord = operation.uDestWord + uOffset;
        const LaneMask lanes = operation.bPredicated ? m_active & m_predicate : m_active;
        // Widens the lane bits to full words: lanes 0101 select lanes 0 and 2, and uBitMask then
        // narrows the change to one packed element.
        const Words mask = reinterpret_cast<Words>((Words{1, 2, 4, 8} & lanes) != 0) & uBitMask;
        Words& dest = Word(operation.destBank, uWord);
        dest = (dest & ~mask) | (bits & mask);
        if (operation.destBank == Bank::Temp)
            m_writtenLanes[uWord] |= lanes;
    }

    void WriteChannels(const Operation& operation, const Vector& result)
    {
        for (unsigned c = 0; c < kCorvexChannels; ++c) {
            if (HasChannel(operation.uWriteMask, c))
                Write(operation, c, AsWords(operation.uResult ? ApplyResult(result[c], operation.uResult) : result[c]));
        }
    }

    void WriteElements(const Operation& operation, const Vector& result)
    {
        const PackMode eMode{operation.uMode};
        const uint32_t uBits = ElementBits(eMode);
        for (unsigned c = 0; c < kCorvexChannels; ++c) {
            if (!HasChannel(operation.uWriteMask, c))
                continue;
            // Finds the element's place in the packed words: with 16 bits, element 3 starts at bit
            // 48, so it goes to word 1 with shift 16. With 8 bits, element 2 stays in word 0 with
            // shift 16 and mask 0x00FF0000.
            const uint32_t uShift = c * uBits % kWordBits;
            Write(operation, c * uBits / kWordBits, EncodeElement(result[c], eMode, operation.bNormalise) << uShift,
                  ~0u >> (kWordBits - uBits) << uShift);
        }
    }

    Vector ReadChannels(const Operation& operation, const Source& source) const
    {
        Vector values{};
        for (unsigned c = 0; c < kCorvexChannels; ++c) {
            if (HasChannel(operation.uReadMask, c))
                values[c] = Read(source, c);
        }
        return values;
    }

    // The constant selectors are floats already.
    Vector ReadElements(const Operation& operation, const Source& source) const
    {
        const PackMode eMode{operation.uMode};
        Vector values = ReadChannels(operation, source);
        for (unsigned c = 0; c < kCorvexChannels; ++c) {
            if (const uint32_t uElement = operation.element[c]; uElement < kCorvexChannels) {
                // Source.word already names the word, so only the position within it is left to
                // find: 16-bit element 3 needs a shift of 48 % 32 = 16.
                const Words element = AsWords(values[c]) >> uElement * ElementBits(eMode) % kWordBits;
                values[c] = DecodeElement(element, eMode, operation.bNormalise);
            }
        }
        return values;
    }

    // All channels are calculated before any is written, so an operation may overwrite its own
    // sources, as when it swaps two channels. Sources beyond uSourceCount are not read and count
    // as zero.
    void RunChannelwise(const Operation& operation)
    {
        const auto& [a, b, c] = operation.sources;
        Vector result{};
        for (unsigned i = 0; i < kCorvexChannels; ++i) {
            if (HasChannel(operation.uWriteMask, i))
                result[i] = Calculate(operation.op, Read(a, i), operation.uSourceCount > 1 ? Read(b, i) : Floats{},
                                      operation.uSourceCount > 2 ? Read(c, i) : Floats{});
        }
        WriteChannels(operation, result);
    }

    // The read mask sets the length, which is why Dot3 and Dot4 share this: mask 0111 adds three
    // products. The sum stops at the first channel missing from the mask, and goes to each written
    // channel.
    void RunDot(const Operation& operation)
    {
        Floats sum{};
        for (unsigned c = 0; HasChannel(operation.uReadMask, c) && c < kCorvexChannels; ++c)
            sum += Read(operation.sources[0], c) * Read(operation.sources[1], c);
        WriteChannels(operation, {sum, sum, sum, sum});
    }

    void RunSample(const Operation& operation)
    {
        if (!m_psSampler)
            ThrowFault("shader: a vertex program samples a texture");
        const auto& [coordinate, sampler, image] = operation.sources;
        const Vector values = ReadChannels(operation, coordinate);
        // The sampler and image words are taken from lane 0 and serve all four lanes; only the
        // coordinates differ by lane.
        WriteChannels(
            operation,
            m_psSampler->Sample(
                {ReadBits(sampler, 0)[0], ReadBits(image, 0)[0], operation.uMode, {values[0], values[1], values[2]}}));
    }

    // Reads the packed pixel, blends and packs again in the same mode. The source is clamped
    // before blending and the result after it, and the result is complete before WriteElements may
    // replace the pixel it was made from.
    void RunPixelBlend(const Operation& operation)
    {
        Vector source = ReadChannels(operation, operation.sources[0]);
        for (Floats& channel : source)
            channel = Clamp(channel, 0, 1);
        const Vector dest = ReadElements(operation, operation.sources[1]);

        Vector result;
        for (unsigned c = 0; c < kCorvexChannels; ++c)
            result[c] = Clamp(BlendChannel(operation.blend, c, source, dest), 0, 1);
        WriteElements(operation, result);
    }

    // Compares channel 0 of both values, with one comparison code, that of lane 0, for all lanes.
    LaneMask RunComparison(const Source& a, const Source& code, const Source& b) const
    {
        return ToLaneMask(Compare(Read(a, 0), ReadBits(code, 0)[0], Read(b, 0)));
    }

    void RunFlowControl(Op op)
    {
        // If needs a free entry in m_enclosing, while Else and EndIf need an open block.
        if (op == Op::If ? m_uDepth == kMaxNesting : m_uDepth == 0)
            ThrowFault("shader: blocks are nested wrongly");

        if (op == Op::If) {
            m_enclosing[m_uDepth++] = m_active;
            m_active &= m_predicate;
        } else if (op == Op::Else) {
            // Takes the enclosing lanes that skipped the first branch: with 0111 enclosing and
            // predicate 0101, If runs 0101, Else runs 0010 and EndIf restores 0111. Nested blocks
            // have restored m_active by then, and a Compare inside the branch does not disturb it.
            m_active = m_enclosing[m_uDepth - 1] & ~m_active;
        } else {
            m_active = m_enclosing[--m_uDepth];
        }
    }

    void Step(const Operation& operation)
    {
        // Flow control is handled even with no lane active, as Else may wake lanes and the depth
        // must stay right. Other operations are then skipped, so one that is not modelled faults
        // only where a lane reaches it.
        if (operation.op == Op::If || operation.op == Op::Else || operation.op == Op::EndIf)
            return RunFlowControl(operation.op);
        if (m_active == 0)
            return;

        const auto& [a, b, c] = operation.sources;
        switch (operation.op) {
        case Op::Dot3:
        case Op::Dot4: return RunDot(operation);
        // The code is the second source here, but the third for AlphaTest. Inactive lanes get a
        // predicate too, which has no effect because its users combine it with m_active.
        case Op::Compare: m_predicate = RunComparison(a, b, c); return;
        // Inactive lanes keep their standing: with 0011 active and 0001 passing, the mask is 1101.
        // A lane that fails stays active and goes on writing; only Kept tells of it.
        case Op::AlphaTest: m_kept &= RunComparison(a, c, b) | ~m_active; return;
        case Op::Sample: return RunSample(operation);
        case Op::Unpack: return WriteChannels(operation, ReadElements(operation, a));
        case Op::Pack: return WriteElements(operation, ReadChannels(operation, a));
        case Op::PixelBlend: return RunPixelBlend(operation);
        case Op::NotModelled: ThrowFault("shader: an instruction is not modelled");
        default: return RunChannelwise(operation);
        }
    }

    std::span<const uint32_t> m_shared;
    TextureSampler* m_psSampler;
    BankView m_banks[kBankCount];
    std::array<Words, kCorvexChannels> m_colour{};
    std::array<Words, kCorvexChannels> m_position;
    Words m_frontFacing;
    Words m_index{};
    LaneMask m_active = kAllLanes;
    // Starts empty, so before the first Compare an If or a predicated write affects no lane.
    LaneMask m_predicate = 0;
    LaneMask m_kept = kAllLanes;
    // The active lanes from before each open If; entries from m_uDepth upwards are stale or unset.
    LaneMask m_enclosing[kMaxNesting];
    unsigned m_uDepth = 0;

    // Each part clears as many of these as it uses.
    Words m_temps[kTempWords];
    // For each temporary word, one bit per lane that has written it in this part.
    uint8_t m_writtenLanes[kTempWords];
};

// Moves the front of the code into the destination.
void Take(std::span<const uint8_t>& code, void* pvDest, size_t uBytes)
{
    // Checked before copying, as the counts in the code decide how much is asked for. Copying
    // bytes puts no alignment demand on the code.
    if (uBytes > code.size())
        ThrowFault("shader: the code runs out of its allocation");
    std::copy_n(code.begin(), uBytes, static_cast<uint8_t*>(pvDest));
    code = code.subspan(uBytes);
}

} // namespace

Program::Program(std::span<const uint8_t> code)
{
    // Starting from zero makes the loop read at least one part; a last word with its end bit
    // cleared leads on to the next header.
    for (uint32_t uLastWord = 0; (uLastWord & kEndBit) == 0;) {
        PartHeader header;
        Take(code, &header, sizeof(header));
        // Bounds the operation count by the bytes left before the vector is allocated, since an
        // operation takes at least one byte; Take then makes the exact check.
        if (header.uMagic != kPartMagic || header.uTempWords > kTempWords || header.uOperationCount > code.size())
            ThrowFault("shader: no program starts at the word 0x%08x", header.uMagic);

        Part& part = m_parts.emplace_back(Part{std::vector<Operation>(header.uOperationCount), header.uTempWords});
        Take(code, part.operations.data(), part.operations.size() * sizeof(Operation));
        Take(code, &uLastWord, sizeof(uLastWord));
        // Accepts two words, 0x8000202A to stop and 0x8000002A to go on.
        if ((uLastWord | kEndBit) != kEndInstruction)
            ThrowFault("shader: a program ends with the word 0x%08x", uLastWord);
    }
}

void Program::RunVertices(Registers& registers, std::span<const uint32_t> shared) const
{
    // Outputs that the program does not write therefore read as zero afterwards. The pixel
    // registers in RunPixels are left as they are, because the program may read them for blending.
    registers.outputs = {};
    Invocation invocation(registers, shared, nullptr);
    for (const Part& part : m_parts)
        invocation.Run(part.operations, part.uTempWords);
}

LaneMask Program::RunPixels(Registers& registers, std::span<const uint32_t> shared, TextureSampler& sampler) const
{
    Invocation invocation(registers, shared, &sampler);
    for (const Part& part : m_parts)
        invocation.Run(part.operations, part.uTempWords);
    // The caller needs this mask to drop failed lanes, whose pixel registers may have been changed
    // all the same.
    return invocation.Kept();
}

} // namespace sim::shader
