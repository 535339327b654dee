// The two hash functions behind cache keys, checksums and variant keys. Stored files depend on their exact values.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

using ByteSpan = std::span<const uint8_t>;

inline ByteSpan BytesOf(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

template <typename T>
ByteSpan BytesOfValue(const T& value)
{
    return {reinterpret_cast<const uint8_t*>(&value), sizeof(T)};
}

// Bob Jenkins' hashlittle2. The low half of the seed and of the result is its primary value.
uint64_t Lookup3Hash(ByteSpan bytes, uint64_t uSeed);

inline uint32_t OCL_HashString(ByteSpan bytes, uint32_t uSeed = 0)
{
    constexpr uint32_t kDefaultSeed = 277;
    constexpr uint32_t kMultiplier = 31;
    uint32_t uHash = uSeed ? uSeed : kDefaultSeed;
    for (const uint8_t uByte : bytes)
        uHash = uHash * kMultiplier + uByte;
    return uHash;
}
