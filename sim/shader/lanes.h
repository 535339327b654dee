// Arithmetic on four lanes at once, and the number formats that the shader core packs.
#pragma once

#include "sim/shader/interpreter.h"

namespace sim::shader {

using Ints = int32_t __attribute__((vector_size(sizeof(Words))));

inline Floats AsFloats(Words words)
{
    return reinterpret_cast<Floats>(words);
}

inline Words AsWords(Floats values)
{
    return reinterpret_cast<Words>(values);
}

inline Floats Splat(float fValue)
{
    return Floats{fValue, fValue, fValue, fValue};
}

// Both give b where a is a NaN.
inline Floats Min(Floats a, Floats b)
{
    return a < b ? a : b;
}

inline Floats Max(Floats a, Floats b)
{
    return a > b ? a : b;
}

inline Floats Clamp(Floats values, float fLow, float fHigh)
{
    return Min(Max(values, Splat(fLow)), Splat(fHigh));
}

// The lanes in which a comparison has held.
inline LaneMask ToLaneMask(Ints truth)
{
    return static_cast<LaneMask>((truth[0] & 1) | (truth[1] & 2) | (truth[2] & 4) | (truth[3] & 8));
}

// An element of a packed word, which has been shifted down to bit 0, as a float; and the reverse.
Floats DecodeElement(Words element, PackMode eMode, bool bNormalise);
Words EncodeElement(Floats values, PackMode eMode, bool bNormalise);

// The pixel-blend instruction's result for one channel.
Floats BlendChannel(const Blend& blend, unsigned uChannel, const std::array<Floats, 4>& source,
                    const std::array<Floats, 4>& dest);

} // namespace sim::shader
