#include "gles1/linker/elf_object.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

using testing::ContainsRegex;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr char kFirstSource[] = ".text\n.balign 16\n.globl start\n.weak either\n.globl later\n"
                                "start: .fill 16, 1, 1\neither: .long 0\n.data\n.long later\n";
constexpr char kSecondSource[] = ".text\n.balign 16\n.globl later, either\nlater: .long 0\neither: .long start\n";

// The assembler and readelf owe nothing to the code under test.
class ELFMerge : public testing::Test {
protected:
    ELFMerge() { EXPECT_NE(mkdtemp(folder.data()), nullptr); }
    ~ELFMerge() override { std::filesystem::remove_all(folder); }

    Bytes Run(const std::string& command, const Bytes& input) const
    {
        std::ofstream(folder + "/in", std::ios::binary)
            .write(reinterpret_cast<const char*>(input.data()), std::ssize(input));
        EXPECT_EQ(std::system(("cd " + folder + " && " + command).c_str()), 0) << command;
        std::ifstream output(folder + "/out", std::ios::binary);
        return {std::istreambuf_iterator<char>(output), {}};
    }

    Bytes Assemble(const std::string& triple, std::string_view source) const
    {
        return Run("llvm-mc-14 -filetype=obj -triple " + triple + " in -o out", {source.begin(), source.end()});
    }

    std::string Describe(const Bytes& image) const
    {
        const Bytes text = Run("readelf -W -S -s -r in >out 2>&1", image);
        return {text.begin(), text.end()};
    }

    std::string folder = testing::TempDir() + "elfXXXXXX";
};

TEST_F(ELFMerge, JoinsSectionsSymbolsAndRelocationsInEveryClassAndByteOrder)
{
    for (const char* pszTriple : {"x86_64-linux", "i386-linux", "aarch64_be-linux", "powerpc-linux"}) {
        const std::string text =
            Describe(ELFMergeImages(Assemble(pszTriple, kFirstSource), Assemble(pszTriple, kSecondSource), {}));
        EXPECT_THAT(text, testing::Not(ContainsRegex("Error|Warning")));
        EXPECT_THAT(text, ContainsRegex(R"(\.text +PROGBITS +0+ [0-9a-f]+ 000028)"));
        EXPECT_THAT(text, ContainsRegex("0020 +0 NOTYPE +GLOBAL DEFAULT +[0-9]+ later"));
        EXPECT_THAT(text, ContainsRegex("0024 +0 NOTYPE +GLOBAL DEFAULT +[0-9]+ either"));
        EXPECT_THAT(text, ContainsRegex(R"('\.rela\.text'.*0024 +[0-9a-f]+ R_[A-Z0-9_]+ +0+ +start)"));
        EXPECT_THAT(text, ContainsRegex(R"('\.rela\.data'.*R_[A-Z0-9_]+ +0+20 +later)"));
    }
}

TEST_F(ELFMerge, GlueBecomesPartOfTheFirstText)
{
    const Bytes firstText(36);
    const Bytes merged = ELFMergeImages(Assemble("x86_64", kFirstSource), Assemble("x86_64", kSecondSource), firstText);
    EXPECT_THAT(Describe(merged), ContainsRegex("0030 +0 NOTYPE +GLOBAL DEFAULT +[0-9]+ later"));
}

TEST_F(ELFMerge, DamagedImagesAreNeverReadOutsideTheirBytes)
{
    const Bytes image = Assemble("x86_64", kFirstSource);
    for (size_t uSize = 0; uSize < image.size(); ++uSize)
        EXPECT_TRUE(ELFMergeImages(Bytes(image.data(), image.data() + uSize), image, {}).empty());

    std::mt19937 random(5);
    int iRefused = 0;
    for (int i = 0; i < 3000; ++i) {
        Bytes damaged = image;
        for (int j = 0; j < 3; ++j)
            damaged[random() % damaged.size()] = static_cast<uint8_t>(random() >> random() % 32);
        const Bytes merged = ELFMergeImages(damaged, image, {});
        iRefused += merged.empty();
    }
    EXPECT_TRUE(iRefused > 0 && iRefused < 3000);
}

} // namespace
