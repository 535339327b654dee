/*
 * Checks the decoder and encoder of USC instruction words against tables of fields, bit counts and
 * error codes, and then against each other. The tables cover one-word defaults, malformed input
 * and instructions that the encoder must refuse. The last test joins both directions: random words
 * are decoded, encoded and decoded again, and the two decoded instructions must be equal.
 */
#include "gles1/linker/usc_layout.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <set>

namespace {

using Instruction = USCDecodedInstruction;

Instruction Decode(const std::vector<uint32_t>& words)
{
    Instruction instruction{};
    // The last-word bit ends an instruction, so the length must match the words given. A mismatch
    // is recorded, but the caller still gets the instruction.
    EXPECT_EQ(DecodeUSCInstruction(words, instruction).uLength, words.size());
    return instruction;
}

TEST(Codec, OneWordInstructionsTakeTheirDefaults)
{
    // clang-format off
    const std::pair<uint32_t, Instruction> cases[] = {
        {0x01, {.uKind = 0, .uHeadCode = 1, .uSelClass = 2, .sOpA = {4}, .sOpC = {7}, .sOpD = {4}, .sOpE = {4}}},
        {0x18, {.uKind = 1, .uSelClass = 2, .sOpA = {4}, .sOpB = {1}, .sOpC = {5}, .sOpD = {5}, .sOpE = {5, 2}}},
        {0x38, {.uKind = 3, .uHeadCode = 1, .uSelClass = 2, .sOpA = {7}, .sOpC = {4}, .sOpD = {4}, .sOpE = {8},
                .sOpF = {8}, .uCodeC = 1, .uCodeF = 3, .uImm = 0x8888}},
        {0x0A, {.uKind = 4, .uHeadCode = 1, .uSelClass = 2, .sOpA = {9}, .sOpB = {9}, .sOpC = {12}, .sOpD = {12},
                .sOpE = {12}, .sOpF = {12, 1}}},
        {0x0C, {.uKind = 5, .uSelClass = 2, .sOpA = {6}, .sOpC = {6}, .sOpE = {4}, .sOpF = {0, 16}}},
        {0x0E, {.uKind = 6, .uHeadCode = 1, .uSelClass = 2, .sOpA = {4}, .sOpC = {7}, .sOpD = {4}, .sOpE = {4},
                .sOpF = {12, 1}, .sOpG = {12}, .sOpH = {12, 1}, .uCodeA = 4}},
        {0x3A, {.uKind = 7, .uHeadCode = 1, .uSelClass = 2, .sOpA = {12}, .sOpB = {7}, .uCodeA = 4}},
        {0x2A, {.uKind = 8, .uSelClass = 2, .sOpA = {4}, .sOpC = {3}, .uCodeB = 2, .uCodeD = 1}},
        {0x6C, {.uKind = 9, .uSelClass = 1, .uSelIndex = 1, .sOpA = {4}, .sOpB = {3}}},
        {0x3E, {.uKind = 10, .uHeadCode = 1, .uSelClass = 2, .sOpA = {4}, .sOpB = {7}, .sOpC = {12}, .sOpD = {7},
                .sOpE = {12}, .sOpF = {7}, .sOpG = {4}, .uCodeA = 1, .uCodeB = 3, .uCodeD = 1, .bFlagD = 1, .bFlagL = 1}},
        {0x1A, {.uKind = 11, .uHeadCode = 1, .uSelClass = 2, .sOpA = {4}, .sOpB = {4}}},
        {0xA008, {.uKind = 12, .uCodeD = 5, .uCodeE = 2, .uCodeI = 1, .uCodeK = 1, .uValueB = 5}},
        {0x1E, {.uKind = 13}},
        {0x3C, {.uKind = 14, .uHeadCode = 1, .uSelClass = 2, .sOpA = {4}, .sOpB = {7}, .sOpC = {12}, .sOpD = {4},
                .bFlagA = 1, .bFlagC = 1}},
        {0x28, {.uKind = 15, .uHeadCode = 1, .uSelClass = 2, .sOpA = {5}, .sOpB = {9}, .sOpC = {4}, .sOpD = {4}}},
    };
    // clang-format on
    for (const auto& [uWord, expected] : cases)
        EXPECT_TRUE(Decode({uWord | kUSCLastWordBit}) == expected) << "kind " << expected.uKind;

    // These words carry the last-word bit already. Kind 2 is missing from the table above, so a
    // few of its fields are checked here.
    EXPECT_EQ(Decode({0x80000006}).uImm, 0xAAAA0000);
    const Instruction kind2 = Decode({0x80000000});
    EXPECT_TRUE(kind2.uCodeA == 4 && kind2.uCodeH == 2 && kind2.uCodeP == 4 && kind2.uCodeQ == 1);
}

TEST(Codec, EveryLayoutUsesTheStatedNumberOfBits)
{
    // Each layout's field bits, with its fixed opcode bits.
    const int aiBits[] = {84, 64, 119, 121, 115, 96, 81, 122, 55, 75, 31, 112, 43, 29, 64, 40, 61, 60};
    // One pointer runs through the layouts of all kinds in order. There are 18 numbers for 16
    // kinds, as a kind can have more than one layout; a new layout needs its number at the
    // matching place.
    const int* piExpected = aiBits;
    for (uint32_t uKind = 0; uKind < 16; ++uKind) {
        for (const USCLayout& layout : GetUSCLayouts(uKind)) {
            const USCWords& bits = layout.auFieldBits;
            // The opcode bits are merged into the first word by OR, so bits that a field also uses
            // are counted once.
            EXPECT_EQ(std::popcount(bits[0] | kUSCOpcodeMask) + std::popcount(bits[1]) + std::popcount(bits[2]) +
                          std::popcount(bits[3]),
                      *piExpected++)
                << "kind " << uKind;
        }
    }
}

TEST(Codec, MalformedWordsGiveTheirCode)
{
    // Shows how the end is found: 0x2C with three words and no last-word bit gives 4, and with a
    // fourth word, still without that bit, gives 2.
    const std::pair<std::vector<uint32_t>, uint32_t> cases[] = {
        {{}, 4},
        {{0x2C, 0, 0}, 4},
        {{0x2C, 0, 0, 0}, 2},
        {{0x02}, 2},
        {{0x8000007E}, 2},
        {{0x2C, 0x80000001}, 2},
        {{0x80000108}, 2},
        {{0x80100058}, 130},
        {{0x8010301E}, 349},
        {{0x2081A, 0x80000001}, 328},
        {{0x6A, 0x90000000}, 260},
    };
    for (const auto& [words, uError] : cases) {
        Instruction instruction;
        EXPECT_EQ(DecodeUSCInstruction(words, instruction).uError, uError) << testing::PrintToString(words);
    }
}

TEST(Codec, EncoderRefusesWithTheFirstBrokenCheck)
{
    // Each row starts from a word that decodes and changes the result before encoding it. Rows
    // with an empty change show that the encoder is stricter than the decoder. In the two 0x80A
    // rows the same operand is accepted as sOpA and refused as sOpB.
    const struct {
        uint32_t uWord;
        void (*change)(Instruction&);
        uint32_t uError;
    } asCases[] = {
        {0x18, [](Instruction& i) { i.uKind = 16; }, 3},
        {0x28, [](Instruction& i) { i.sOpB.uNumber = 1024; }, 372},
        {0x0A, [](Instruction& i) { i.uHeadCode = 4, i.sOpA.uBank = 3; }, 197},
        {0x01, [](Instruction& i) { i.uSelClass = 0, i.uSelIndex = 1, i.uHeadField2 = 2; }, 381},
        {0x2C, [](Instruction& i) { i.uSelClass = 0; }, 391},
        {0x3A, [](Instruction&) {}, 392},
        {0x1A, [](Instruction&) {}, 397},
        {0x0C, [](Instruction&) {}, 226},
        {0x80A, [](Instruction& i) { i.sOpA = {6}, i.sOpF.uNumber = 6; }, 0},
        {0x80A, [](Instruction& i) { i.sOpB = {6}, i.sOpF.uNumber = 6; }, 417},
        {0x06, [](Instruction& i) { i.uSelClass = 1, i.sOpB = {1}; }, 5},
        {0x38, [](Instruction& i) { i.uImm = 0x10000; }, 5},
        {0xA008, [](Instruction& i) { i.uCodeD = 4; }, 5},
    };
    for (const auto& [uWord, change, uError] : asCases) {
        Instruction instruction = Decode({uWord | kUSCLastWordBit});
        change(instruction);
        USCWords words{};
        EXPECT_EQ(EncodeUSCInstruction(instruction, words).uError, uError) << std::hex << uWord;
        // A refused instruction must leave the output words untouched, here all zero.
        EXPECT_EQ(words == USCWords{}, uError != 0);
    }
}

TEST(Codec, RandomWordsSurviveARoundTripOrBreakARule)
{
    // The fixed seed gives the same words in every run.
    std::mt19937 random(7);
    std::set<const USCLayout*> roundTripped;
    for (int i = 0; i < 100000; ++i) {
        USCWords words;
        for (uint32_t& uWord : words)
            uWord = random() & random() & ~kUSCLastWordBit;
        // Flipping with unthinned random bits makes all opcodes equally likely again.
        words[0] ^= random() & kUSCOpcodeMask;
        // Ends the instruction at a random word, so that all lengths turn up.
        words[random() % kUSCMaxWords] |= kUSCLastWordBit;

        Instruction decoded, again;
        if (DecodeUSCInstruction(words, decoded).uError)
            continue;
        // Encodes over the input. The words themselves are not compared, just what they decode to.
        const USCResult result = EncodeUSCInstruction(decoded, words);
        if (result.uError) {
            // Words that decode may still break an encoder rule, but only one with these codes;
            // another code means that the two sides disagree.
            ASSERT_TRUE(result.uError == 226 || (result.uError >= 380 && result.uError <= 418)) << result.uError;
            continue;
        }
        ASSERT_EQ(DecodeUSCInstruction(words, again).uLength, result.uLength);
        ASSERT_TRUE(again == decoded);
        roundTripped.insert(FindUSCLayout(words[0]));
    }
    // All 18 layouts must have made the round trip, so the loop cannot pass by skipping a layout
    // each time.
    EXPECT_EQ(roundTripped.size(), 18u);
}

} // namespace
