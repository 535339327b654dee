// What the fuzzers share. Each runs in a folder of its own, with its inputs in "corpus".
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#define NJ_FUZZER_ENTRY extern "C" __attribute__((visibility("default"))) int

inline void WriteFile(const std::filesystem::path& path, std::span<const uint8_t> bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes));
}

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

inline void Require(bool bHolds)
{
    if (!bHolds)
        __builtin_trap();
}
