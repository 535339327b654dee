/*
 * Converts packed elements to floats and back, and evaluates pixel blending, four lanes at a time.
 * DecodeElement and EncodeElement choose a path by pack mode: 32-bit floats pass through as bits,
 * halves go through FromHalves and ToHalves, and integers are extended or clamped and optionally
 * normalised. BlendChannel weighs source and destination by Factor, then combines them.
 */
#include "sim/shader/lanes.h"

#include "sim/services/faults.h"

namespace sim::shader {
namespace {

constexpr unsigned kAlpha = 3;

// A half is a float with a smaller exponent bias and without the low mantissa bits.
constexpr uint32_t kHalfSign = 0x8000;
constexpr uint32_t kHalfMagnitude = 0x7FFF;
constexpr unsigned kHalfSignShift = 16;
constexpr unsigned kHalfDroppedBits = 13;
// Shifted into place, a half's exponent reads 112 too low, the gap between the biases 127 and 15.
// Multiplying repairs that and normalises subnormals too: 0x3C00 becomes 2^-112, then 1.
constexpr float kHalfRebias = 0x1p112f;
constexpr float kLargestHalf = 65504.0f;

Floats FromHalves(Words halves)
{
    const Floats magnitude = AsFloats((halves & kHalfMagnitude) << kHalfDroppedBits) * kHalfRebias;
    return AsFloats(AsWords(magnitude) | (halves & kHalfSign) << kHalfSignShift);
}

// Rounds to nearest, ties to even.
Words ToHalves(Floats values)
{
    // Infinity saturates at 65504, and a NaN becomes zero because Max gives its second operand.
    const Words bits = AsWords(Clamp(Max(values, -values), 0, kLargestHalf) * (1 / kHalfRebias));
    // Adds 0xFFF, plus one if the lowest kept bit is set, so a dropped part of exactly 0x1000
    // carries only from an odd value.
    const Words rounding = (1u << (kHalfDroppedBits - 1)) - 1 + (bits >> kHalfDroppedBits & 1);
    return (AsWords(values) >> kHalfSignShift & kHalfSign) | ((bits + rounding) >> kHalfDroppedBits & kHalfMagnitude);
}

bool IsSigned(PackMode eMode)
{
    return eMode == PackMode::S8 || eMode == PackMode::S16;
}

Floats Factor(BlendFactor factor, unsigned uChannel, const std::array<Floats, 4>& source,
              const std::array<Floats, 4>& dest)
{
    Floats term{};
    switch (CorvexBlendTerm{factor.uTerm}) {
    case CorvexBlendTerm::Zero: break;
    case CorvexBlendTerm::SourceColour: term = source[uChannel]; break;
    case CorvexBlendTerm::SourceAlpha: term = source[kAlpha]; break;
    case CorvexBlendTerm::DestColour: term = dest[uChannel]; break;
    case CorvexBlendTerm::DestAlpha: term = dest[kAlpha]; break;
    case CorvexBlendTerm::SourceAlphaSaturate:
        term = uChannel == kAlpha ? Splat(1) : Min(source[kAlpha], 1 - dest[kAlpha]);
        break;
    default: ThrowFault("shader: unknown blend factor %u", factor.uTerm);
    }
    // Applied last, so Zero with bOneMinus gives one.
    return factor.bOneMinus ? 1 - term : term;
}

} // namespace

Floats DecodeElement(Words element, PackMode eMode, bool bNormalise)
{
    if (eMode == PackMode::F32)
        return AsFloats(element);
    if (eMode == PackMode::F16)
        return FromHalves(element);

    const uint32_t uUnused = kWordBits - ElementBits(eMode);
    const auto fRange = static_cast<float>(~0u >> uUnused);
    if (IsSigned(eMode)) {
        const Floats values = __builtin_convertvector(reinterpret_cast<Ints>(element << uUnused) >> uUnused, Floats);
        // With eight bits, -128 gives -1 and 127 gives 1, but 0 gives 1/255: this mapping has no
        // exact zero.
        return bNormalise ? (2 * values + 1) / fRange : values;
    }
    const Floats values = __builtin_convertvector(element << uUnused >> uUnused, Floats);
    return bNormalise ? values / fRange : values;
}

Words EncodeElement(Floats values, PackMode eMode, bool bNormalise)
{
    if (eMode == PackMode::F32)
        return AsWords(values);
    if (eMode == PackMode::F16)
        return ToHalves(values);

    // A signed value is rounded with half the range added, which flips its top bit.
    const uint32_t uRange = ~0u >> (kWordBits - ElementBits(eMode));
    // With eight bits, -1 plus 128 is 0x7F, and flipping the top bit gives 0xFF. The bias also
    // keeps values non-negative, so adding a half and truncating rounds to nearest.
    const uint32_t uBias = IsSigned(eMode) ? uRange / 2 + 1 : 0;
    const auto fRange = static_cast<float>(uRange);
    if (bNormalise)
        values = IsSigned(eMode) ? (values * fRange - 1) / 2 : values * fRange;
    const Floats biased = Clamp(values + static_cast<float>(uBias), 0, fRange);
    return reinterpret_cast<Words>(__builtin_convertvector(biased + 0.5f, Ints)) ^ uBias;
}

Floats BlendChannel(const Blend& blend, unsigned uChannel, const std::array<Floats, 4>& source,
                    const std::array<Floats, 4>& dest)
{
    // Index 0 of the blend state serves the colours, index 1 alpha.
    const bool bAlpha = uChannel == kAlpha;
    const Floats sourceTerm = source[uChannel] * Factor(blend.source[bAlpha], uChannel, source, dest);
    const Floats destTerm = dest[uChannel] * Factor(blend.dest[bAlpha], uChannel, source, dest);
    switch (CorvexBlendEquation{blend.equation[bAlpha]}) {
    case CorvexBlendEquation::Add: return sourceTerm + destTerm;
    case CorvexBlendEquation::Subtract: return sourceTerm - destTerm;
    case CorvexBlendEquation::ReverseSubtract: return destTerm - sourceTerm;
    default: ThrowFault("shader: blend equation %u is not modelled", blend.equation[bAlpha]);
    }
}

} // namespace sim::shader
