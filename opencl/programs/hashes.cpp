#include "opencl/programs/hashes.h"

#include "common/services/arithmetic.h"

#include <array>
#include <cstring>

namespace {

using State = std::array<uint32_t, 3>;

constexpr uint32_t kInitialState = 0xDEADBEEF;
constexpr std::array kMixRotations{4, 6, 8, 16, 19, 4};
constexpr std::array kFinalRotations{14, 11, 25, 16, 4, 14, 24};

// A short block counts as padded with zeros.
void Absorb(State& auState, ByteSpan block)
{
    State auWords{};
    std::memcpy(auWords.data(), block.data(), block.size());
    for (size_t i = 0; i < auState.size(); ++i)
        auState[i] += auWords[i];
}

void Mix(State& auState)
{
#pragma GCC unroll 6
    for (size_t i = 0; i < kMixRotations.size(); ++i) {
        uint32_t& uPrevious = auState[(i + 2) % 3];
        auState[i % 3] = (auState[i % 3] - uPrevious) ^ std::rotl(uPrevious, kMixRotations[i]);
        uPrevious += auState[(i + 1) % 3];
    }
}

void Finish(State& auState)
{
    for (size_t i = 0; i < kFinalRotations.size(); ++i) {
        const uint32_t uPrevious = auState[(i + 1) % 3];
        auState[(i + 2) % 3] = (auState[(i + 2) % 3] ^ uPrevious) - std::rotl(uPrevious, kFinalRotations[i]);
    }
}

} // namespace

uint64_t Lookup3Hash(ByteSpan bytes, uint64_t uSeed)
{
    const uint32_t uStart = kInitialState + Low32(bytes.size()) + Low32(uSeed);
    State auState{uStart, uStart, uStart + High32(uSeed)};
    for (; bytes.size() > sizeof(State); bytes = bytes.subspan(sizeof(State))) {
        Absorb(auState, bytes.first<sizeof(State)>());
        Mix(auState);
    }
    if (!bytes.empty()) {
        Absorb(auState, bytes);
        Finish(auState);
    }
    return uint64_t{auState[1]} << 32 | auState[2];
}
