// What the fuzz targets share. A target is a set-up, which returns a sound input to start from, and a function that
// takes one input and says whether the parser accepted it. Built with NJ_LIBFUZZER, a target file is a libFuzzer
// program that runs in a folder of its own with its inputs in "corpus"; otherwise its target joins the replay test,
// which feeds it the inputs kept in the tree.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <tuple>
#include <vector>

using FuzzInput = std::span<const uint8_t>;

struct FuzzTarget {
    std::vector<uint8_t> (*pfnSetUp)();
    bool (*pfnRun)(FuzzInput input);
};

// A finding that is no crash, such as a wrong round trip. The fuzzer stops at the trap; the replay test throws.
struct FuzzFinding {
    const char* pszWhat;
};

#ifdef NJ_LIBFUZZER
inline void Require(bool bHolds, const char*)
{
    if (!bHolds)
        __builtin_trap();
}

#define NJ_FUZZ_TARGET(name, setUp, run)                                                                               \
    extern "C" __attribute__((visibility("default"))) int LLVMFuzzerInitialize(int*, char***)                          \
    {                                                                                                                  \
        const std::vector<uint8_t> seed = setUp();                                                                     \
        if (!seed.empty())                                                                                             \
            WriteFile("corpus/seed", seed);                                                                            \
        return 0;                                                                                                      \
    }                                                                                                                  \
    extern "C" __attribute__((visibility("default"))) int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)   \
    {                                                                                                                  \
        std::ignore = run({pData, uSize});                                                                             \
        return 0;                                                                                                      \
    }
#else
inline void Require(bool bHolds, const char* pszWhat)
{
    if (!bHolds)
        throw FuzzFinding{pszWhat};
}

#define NJ_FUZZ_TARGET(name, setUp, run) const FuzzTarget k##name##Target{setUp, run};

extern const FuzzTarget kCacheFileTarget, kCompressedUploadTarget, kELFImageTarget, kInstructionWordsTarget,
    kPrintfBufferTarget, kProgramBinaryTarget;
#endif

inline void WriteFile(const std::filesystem::path& path, FuzzInput bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes));
}

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Splits an input into the values that a target needs, from the front. Past the end, every byte reads as zero.
class InputReader {
public:
    explicit InputReader(FuzzInput input) : m_input(input) {}

    // As many bytes as the range needs, little end first.
    template <std::integral T>
    T Integer(T first, T last)
    {
        const uint64_t uRange = static_cast<uint64_t>(last) - static_cast<uint64_t>(first);
        uint64_t uValue = 0;
        for (unsigned uShift = 0; uShift < 64 && uRange >> uShift != 0; uShift += 8)
            uValue |= uint64_t{Byte()} << uShift;
        return static_cast<T>(static_cast<uint64_t>(first) + (uRange == UINT64_MAX ? uValue : uValue % (uRange + 1)));
    }

    // Up to a zero byte, which is taken too, or up to the limit.
    std::string String(size_t uLimit)
    {
        const FuzzInput window = m_input.first(std::min(uLimit, m_input.size()));
        const auto end = std::ranges::find(window, 0);
        std::string text(window.begin(), end);
        m_input = m_input.subspan(text.size() + (end != window.end()));
        return text;
    }

    FuzzInput Rest() const { return m_input; }

private:
    uint8_t Byte()
    {
        if (m_input.empty())
            return 0;
        const uint8_t uByte = m_input.front();
        m_input = m_input.subspan(1);
        return uByte;
    }

    FuzzInput m_input;
};
