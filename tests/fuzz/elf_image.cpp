#include "gles1/linker/elf_object.h"
#include "tests/fuzz/fuzzing.h"

#include <cstdio>
#include <memory>

namespace {

std::vector<uint8_t> g_sound;

// An object with a symbol in each of two sections and a relocation in each, from an assembler that owes nothing to
// the reader.
std::vector<uint8_t> AssembleSoundImage()
{
    const std::unique_ptr<FILE, decltype(&pclose)> psOutput(
        popen("printf '.globl a\\na: .long b\\n.data\\n.long a\\n' | llvm-mc-14 -filetype=obj -triple x86_64-linux "
              "-o -",
              "r"),
        pclose);
    Require(psOutput != nullptr, "the assembler runs");
    for (int iByte; (iByte = std::fgetc(psOutput.get())) != EOF;)
        g_sound.push_back(static_cast<uint8_t>(iByte));
    Require(!g_sound.empty(), "the assembler makes an image");
    return g_sound;
}

// Whatever the merge writes, the reader takes back.
bool RequireReadable(const std::vector<uint8_t>& merged)
{
    if (merged.empty())
        return false;
    ELFObject object{};
    try {
        ELFReadImage(merged, object);
    } catch (const ELFMalformed&) {
        Require(false, "a merged image reads again");
    }
    return true;
}

// The first eighth of the input also stands for glue code.
bool MergeWithSound(FuzzInput input)
{
    const bool bFirst = RequireReadable(ELFMergeImages(input, g_sound, input.first(input.size() / 8)));
    const bool bSecond = RequireReadable(ELFMergeImages(g_sound, input, std::nullopt));
    return bFirst && bSecond;
}

} // namespace

NJ_FUZZ_TARGET(ELFImage, AssembleSoundImage, MergeWithSound)
