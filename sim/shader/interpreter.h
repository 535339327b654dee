// The stand-in shader core. It runs the code that the stand-in back end compiles, four vertices or one 2x2 quad of
// pixels at a time. Nothing here is locked: a Program is immutable and a Registers belongs to one thread.
#pragma once

#include "sim/shader/code_format.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace sim::shader {

// One register word of each lane. The lanes of a quad are (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1).
// Registers hold raw bits; std::bit_cast converts between the two views.
inline constexpr unsigned kLanes = 4;
using Words = uint32_t __attribute__((vector_size(sizeof(uint32_t) * kLanes)));
using Floats = float __attribute__((vector_size(sizeof(float) * kLanes)));

// A bit for each lane.
using LaneMask = uint32_t;
inline constexpr LaneMask kAllLanes = (1u << kLanes) - 1;

// Where a vertex program leaves its results in Registers::outputs.
inline constexpr unsigned kPositionWord = 0;
inline constexpr unsigned kPointSizeWord = 53;
inline constexpr unsigned kFirstClipDistanceWord = 60;

struct Registers {
    // In: fetched vertex words, or iterated input register r in words 4r to 4r + 3. A program may overwrite them.
    std::array<Words, kInputWords> inputs{};
    // Out: the vertex outputs; zeroed when a vertex program starts.
    std::array<Words, kOutputWords> outputs{};
    // In and out: the pixel's tile value, four bytes in word 0 or four halves in words 0 and 1.
    std::array<Words, kPixelWords> pixel{};
    // In: the pixel centre (x, y, depth, 1), and a value that is positive for front faces.
    std::array<Floats, 4> position{};
    Floats frontFacing{};
};

struct SampleRequest {
    uint32_t uSamplerAddress; // both in 16-byte units from the base of the texture-state heap
    uint32_t uImageAddress;
    uint32_t uDimension; // a CorvexSampleDimension
    std::array<Floats, 3> coordinate;
};

class TextureSampler {
public:
    // Red, green, blue and alpha of all four lanes, covered or not.
    virtual std::array<Floats, 4> Sample(const SampleRequest& request) = 0;

protected:
    ~TextureSampler() = default;
};

class Program {
public:
    // Copies the linked parts that start at the first byte; the span may run on to the end of the allocation.
    explicit Program(std::span<const uint8_t> code);

    // `shared` is the stage's shared registers. Broken code, or a read of what the program was never given, throws
    // a DeviceFault.
    void RunVertices(Registers& registers, std::span<const uint32_t> shared) const;
    // Returns the lanes that the alpha test has kept.
    LaneMask RunPixels(Registers& registers, std::span<const uint32_t> shared, TextureSampler& sampler) const;

private:
    struct Part {
        std::vector<Operation> operations;
        uint32_t uTempWords;
    };

    std::vector<Part> m_parts;
};

} // namespace sim::shader
