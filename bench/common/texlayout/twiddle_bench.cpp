/*
 * Times the conversion of a 2048 by 2048 RGBA8 image to and from the twiddled layout against a
 * memcpy of the same size. The cases share one function signature, so Measure can own the buffers
 * and time each of them in the same loop.
 */
#include "common/texlayout/twiddle.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kSide = 2048;
constexpr size_t kBytes = size_t{kSide} * kSide * sizeof(uint32_t);

void Measure(benchmark::State& state, void (*pfnMove)(void* pvDest, const void* pvSource))
{
    const std::vector<uint8_t> source(kBytes, 1);
    // Filling the buffers touches their pages before the timing starts.
    std::vector<uint8_t> dest(kBytes, 2);
    for (auto _ : state) {
        pfnMove(dest.data(), source.data());
        benchmark::ClobberMemory();
    }
}

void Copy(void* pvDest, const void* pvSource)
{
    std::memcpy(pvDest, pvSource, kBytes);
}

// The side is a template argument so that each instance fits the plain function pointer that
// Measure takes.
template <auto pfnConvert, uint32_t kImageSide>
void Convert(void* pvDest, const void* pvSource)
{
    pfnConvert(PixelFormat::RGBA8, kImageSide, kImageSide, kImageSide, pvDest, pvSource);
}

BENCHMARK_CAPTURE(Measure, , Copy)->Name("Twiddle/baseline");
BENCHMARK_CAPTURE(Measure, , Convert<QAVTwiddleTexture, kSide>)->Name("Twiddle/ToTwiddled");
BENCHMARK_CAPTURE(Measure, , Convert<QAVUnTwiddleTexture, kSide>)->Name("Twiddle/ToLinear");
BENCHMARK_CAPTURE(Measure, , Convert<QAVTwiddleTexture, kSide - 1>)->Name("Twiddle/OddSizeToTwiddled");

} // namespace
