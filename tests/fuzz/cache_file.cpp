#include "opencl/programs/blob_cache.h"
#include "opencl/programs/program_binary.h"
#include "tests/fuzz/sound_program.h"

#include <cstring>

namespace {

constexpr uint64_t kKey = 1;
const std::filesystem::path kEntry = ".shaders/0000000000000001.blob";

// The file's header is 24 bytes, and the payload starts with the checksum of the rest.
constexpr size_t kHeaderBytes = 24;
constexpr size_t kChecksumBytes = sizeof(uint64_t);
constexpr uint64_t kChecksumSeed = 1777777777;

std::vector<uint8_t> StoreSoundEntry()
{
    const CompiledProgramPtr psCompiled = OCL_ReadProgramBinary(BuildSoundBinary(), Checksum::Without);
    Require(psCompiled != nullptr, "the sound binary reads");
    std::filesystem::remove_all(".shaders");
    OCL_StoreProgramToBlobCache(*psCompiled, kKey);
    std::vector<uint8_t> entry = ReadFile(kEntry);
    Require(entry.size() > kHeaderBytes + kChecksumBytes, "the sound program is stored");
    return entry;
}

// The reserved first byte of the header decides whether the checksum is made to fit, so that the mutations reach the
// program reader behind it as well as the check.
bool LoadEntry(FuzzInput input)
{
    std::vector<uint8_t> file(input.begin(), input.end());
    if (file.size() >= kHeaderBytes + kChecksumBytes && file[0] == 0) {
        const uint64_t uChecksum = Lookup3Hash(std::span(file).subspan(kHeaderBytes + kChecksumBytes), kChecksumSeed);
        std::memcpy(&file[kHeaderBytes], &uChecksum, sizeof(uChecksum));
    }
    std::filesystem::create_directory(".shaders");
    WriteFile(kEntry, file);
    const bool bLoaded = OCL_LoadProgramFromBlobCache(kKey) != nullptr;
    sim::TakeMessages();
    return bLoaded;
}

} // namespace

NJ_FUZZ_TARGET(CacheFile, StoreSoundEntry, LoadEntry)
