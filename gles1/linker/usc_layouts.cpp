// The bit layouts of the shader core's instructions. Only the hardware knows what the fields and banks mean, so they
// are named by their position. A field's last number is the error code under which it is refused.
#include "gles1/linker/usc_layout.h"

#include <algorithm>

namespace {

using namespace USCFieldForms;
using I = USCDecodedInstruction;

// Operand indices: {first, last, bank}. Each table is named for its banks.
constexpr USCBankRange kBanks_0a[] = {{0, 15, 0}};
constexpr USCBankRange kBanks_0b[] = {{0, 3, 0}};
// A three-bit field can also hold 7, which lies outside the range and is refused.
constexpr USCBankRange kBanks_0c[] = {{0, 6, 0}};
// Serves a 15-bit field. Raw 28672 is bank 4, number 0, and 30720 is bank 0; the values from 28928
// to 30719 and those above 30720 are refused.
constexpr USCBankRange kBanks_12_4_0[] = {{0, 28671, 12}, {28672, 28927, 4}, {30720, 30720, 0}};
constexpr USCBankRange kBanks_12_4_0_5[] = {{0, 1023, 12}, {1024, 1279, 4}, {1280, 1280, 0}, {1536, 1663, 5}};
constexpr USCBankRange kBanks_12_4_5[] = {{0, 1023, 12}, {1024, 1279, 4}, {1536, 1663, 5}};
constexpr USCBankRange kBanks_12_7_4_5_2[] = {
    {0, 1023, 12}, {1024, 1535, 7}, {1536, 1791, 4}, {1792, 1919, 5}, {1920, 1935, 2}};
// Bank 12 has 2048 numbers here against 1024 in the table above, so bank 12, number 1500 fits this
// one and not the other.
constexpr USCBankRange kBanks_12_7_5_0_4_2[] = {{0, 2047, 12},   {2048, 2559, 7}, {2560, 2687, 5},
                                                {2816, 2816, 0}, {3072, 3327, 4}, {3584, 3599, 2}};
constexpr USCBankRange kBanks_1_0[] = {{0, 7, 1}, {8, 8, 0}};
constexpr USCBankRange kBanks_2_0[] = {{0, 15, 2}, {16, 16, 0}};
// Raw 24 is bank 13 here and bank 8 in the next table, so swapping the two would change operands
// without an error.
constexpr USCBankRange kBanks_2_1_13_0[] = {{0, 15, 2}, {16, 23, 1}, {24, 24, 13}, {28, 28, 0}};
constexpr USCBankRange kBanks_2_1_8[] = {{0, 15, 2}, {16, 23, 1}, {24, 24, 8}};
constexpr USCBankRange kBanks_3[] = {{0, 31, 3}};
// Raw 384 is refused by this table, is bank 0 in the next and bank 2, number 0, in the one after.
// The three agree below 384 but can't be exchanged.
constexpr USCBankRange kBanks_4_5[] = {{0, 255, 4}, {256, 383, 5}};
constexpr USCBankRange kBanks_4_5_0[] = {{0, 255, 4}, {256, 383, 5}, {384, 384, 0}};
constexpr USCBankRange kBanks_4_5_2[] = {{0, 255, 4}, {256, 383, 5}, {384, 399, 2}};
// Banks 0 and 1 start at 416 and 448, which leaves gaps: 400 to 415, 417 to 447 and everything
// from 456 up.
constexpr USCBankRange kBanks_4_5_2_0_1[] = {{0, 255, 4}, {256, 383, 5}, {384, 399, 2}, {416, 416, 0}, {448, 455, 1}};
constexpr USCBankRange kBanks_4_8_2_5_1_10[] = {{0, 255, 4},   {256, 383, 8}, {384, 399, 2},
                                                {512, 639, 5}, {640, 647, 1}, {768, 831, 10}};
// Bank 4 ends at number 127 here, while the other tables that have it go to 255. Bank 4, number
// 200 is therefore refused.
constexpr USCBankRange kBanks_4_8_5_10_2_1[] = {{0, 127, 4},    {128, 255, 8}, {256, 383, 5},
                                                {384, 447, 10}, {448, 463, 2}, {480, 487, 1}};
constexpr USCBankRange kBanks_6[] = {{0, 131, 6}};
constexpr USCBankRange kBanks_6_0[] = {{0, 131, 6}, {192, 192, 0}};
constexpr USCBankRange kBanks_7_0[] = {{0, 511, 7}, {512, 512, 0}};
constexpr USCBankRange kBanks_7_12_2_4_0_5[] = {{0, 511, 7},     {512, 767, 12},  {768, 783, 2},
                                                {1024, 1279, 4}, {1280, 1280, 0}, {1536, 1663, 5}};
// Differs from the next table in the size of bank 12: number 100 is raw 612 here, but the other
// stops at number 63 and refuses it.
constexpr USCBankRange kBanks_7_12_2a[] = {{0, 511, 7}, {512, 767, 12}, {768, 783, 2}};
constexpr USCBankRange kBanks_7_12_2b[] = {{0, 511, 7}, {512, 575, 12}, {768, 783, 2}};
constexpr USCBankRange kBanks_7_2_0[] = {{0, 511, 7}, {512, 527, 2}, {768, 768, 0}};
constexpr USCBankRange kBanks_7_4_5_2[] = {{0, 511, 7}, {512, 767, 4}, {768, 895, 5}, {896, 911, 2}};
// Bank 0 is raw 960 in this table and 928 in the two that follow, where 960 stands for bank 1 or
// bank 14.
constexpr USCBankRange kBanks_7_4_5_2_0[] = {{0, 511, 7}, {512, 767, 4}, {768, 895, 5}, {896, 911, 2}, {960, 960, 0}};
constexpr USCBankRange kBanks_7_4_5_2_0_1[] = {{0, 511, 7},   {512, 767, 4}, {768, 895, 5},
                                               {896, 911, 2}, {928, 928, 0}, {960, 967, 1}};
constexpr USCBankRange kBanks_7_4_5_2_0_14[] = {{0, 511, 7},   {512, 767, 4}, {768, 895, 5},
                                                {896, 911, 2}, {928, 928, 0}, {960, 960, 14}};
// Bank 2 lies at 1280 and bank 1 at 1792, but at 768 and 1280 in the next table. Raw 1281 is thus
// bank 2, number 1 here and bank 1, number 1 there.
constexpr USCBankRange kBanks_7_5_10_4_2_8_1[] = {{0, 511, 7},     {512, 639, 5},   {768, 831, 10}, {1024, 1279, 4},
                                                  {1280, 1295, 2}, {1536, 1663, 8}, {1792, 1799, 1}};
constexpr USCBankRange kBanks_7_5_2_4_1_8[] = {{0, 511, 7},     {512, 639, 5},   {768, 783, 2},
                                               {1024, 1279, 4}, {1280, 1287, 1}, {1536, 1663, 8}};
constexpr USCBankRange kBanks_9[] = {{0, 1023, 9}};
// Bank 5 begins at 1280 and bank 6 at 1536; in the next table 1536 is bank 5 and bank 6 waits at
// 3072, which takes a 12-bit field.
constexpr USCBankRange kBanks_9_4_5_11_6_2_0[] = {{0, 1023, 9},    {1024, 1279, 4}, {1280, 1407, 5}, {1408, 1408, 11},
                                                  {1536, 1667, 6}, {1792, 1807, 2}, {1920, 1920, 0}};
constexpr USCBankRange kBanks_9_4_5_7_11_6[] = {{0, 1023, 9},    {1024, 1279, 4},  {1536, 1663, 5},
                                                {2048, 2559, 7}, {2560, 2560, 11}, {3072, 3203, 6}};
constexpr USCBankRange kBanks_9_7_4_5_0[] = {
    {0, 1023, 9}, {1024, 1535, 7}, {1536, 1791, 4}, {1792, 1919, 5}, {1920, 1920, 0}};
// Bank 3 takes raw 1920, which is bank 0 in the table above, and bank 0 moves to 1984.
constexpr USCBankRange kBanks_9_7_4_5_3_0[] = {{0, 1023, 9},    {1024, 1535, 7}, {1536, 1791, 4},
                                               {1792, 1919, 5}, {1920, 1920, 3}, {1984, 1984, 0}};

// clang-format off
constexpr USCField kKind0[] = {
    Bounded(&I::uHeadCode, "2.10 1.27", 3, 100),
    Selector("1.9 2.21 0.23", 101),
    Plain(&I::uHeadField3, "2.1 2.4 2.5"),
    Plain(&I::uHeadField2, "1.23 1.24"),
    Operand(&I::sOpA, "0.4 0.16 0.24 1.1 1.10 1.13 0.18 0.8 0.5", kBanks_4_5_2_0_1, 104),
    Operand(&I::sOpB, "2.3 2.19 2.20 1.22", kBanks_1_0, 105),
    Bounded(&I::uCodeA, "2.8 0.3", 2, 106),
    Plain(&I::bFlagA, "2.11"),
    Bounded(&I::uCodeB, "2.9 2.12", 3, 108),
    Operand(&I::sOpC, "0.6 0.12 0.20 0.19 0.29 0.28 1.14 2.0 0.30 0.11 0.15", kBanks_7_5_2_4_1_8, 109),
    Bounded(&I::uCodeC, "2.17 0.9", 2, 110),
    Plain(&I::bFlagB, "1.28"),
    Plain(&I::bFlagC, "1.15"),
    Operand(&I::sOpD, "0.22 1.0 1.6 1.8 1.18 1.26 2.7 2.18 1.2 0.1 1.11", kBanks_7_5_2_4_1_8, 113),
    Bounded(&I::uCodeD, "2.16 0.10", 2, 114),
    Plain(&I::bFlagD, "2.13"),
    Plain(&I::bFlagE, "2.14"),
    Operand(&I::sOpE, "0.14 0.21 0.25 0.27 1.5 1.7 1.19 2.2 1.4 0.2 1.3", kBanks_7_5_2_4_1_8, 117),
    Bounded(&I::uCodeE, "2.15 0.26", 2, 118),
    Plain(&I::bFlagF, "2.6"),
    Plain(&I::bFlagG, "1.20"),
    Plain(&I::bFlagH, "1.25"),
    Bounded(&I::uCodeF, "0.7 0.13 1.30 0.17", 11, 122),
    Bounded(&I::uCodeG, "1.16 1.12 1.17", 7, 123),
    Bounded(&I::uCodeH, "1.21 1.29", 3, 124),
};

// Bit 31 of a word marks the last one, so sOpC stops at 0.30 and goes on in word 1: bank 4, number
// 3 is raw 1027, which sets 0.26, 0.27 and 1.5. A one-word instruction takes word 1 from the
// default 0x04048010; sOpD then reads 512, bank 5, number 0, and sOpE 514, bank 5, number 2.
constexpr USCField kKind1[] = {
    Bounded(&I::uHeadCode, "0.9-10", 3, 125),
    Selector("0.23-25", 126),
    Plain(&I::uHeadField3, "1.28-30"),
    Plain(&I::uHeadField2, "2.0-1"),
    Operand(&I::sOpA, "0.11-19", kBanks_4_5_2_0_1, 129),
    Operand(&I::sOpB, "0.20-22 0.6", kBanks_1_0, 130),
    Bounded(&I::uCodeA, "0.7-8", 3, 131),
    Operand(&I::sOpC, "0.26-30 1.0-5", kBanks_7_5_2_4_1_8, 132),
    Operand(&I::sOpD, "1.6-16", kBanks_7_5_2_4_1_8, 133),
    Operand(&I::sOpE, "1.17-27", kBanks_7_5_2_4_1_8, 134),
};

// The codes number the fields in order, and Plain fields, which are never refused, pass over
// theirs: after 136 comes 139. Bits are listed lowest first, so a uCodeA of 5 sets 0.10 and 2.9.
// Its three bits hold no more than the limit of 7, so only the encoder can refuse it; uCodeE stops
// at 5, and the decoder refuses 6 and 7 as well.
constexpr USCField kKind2[] = {
    Bounded(&I::uHeadCode, "2.26 2.1", 3, 135),
    Selector("0.18 3.24 1.13", 136),
    Plain(&I::uHeadField3, "2.22-23 2.30"),
    Plain(&I::uHeadField2, "0.29 1.7"),
    Operand(&I::sOpA, "0.19 1.9 1.21 1.27 2.6 1.14 1.11 0.9 0.4 2.3", kBanks_7_4_5_2_0_1, 139),
    Operand(&I::sOpB, "2.28 3.0 1.24 2.4 2.11", kBanks_2_1_13_0, 140),
    Operand(&I::sOpC, "0.6 0.16-17 1.4 1.16 0.27 2.14 2.24 0.24 0.7 0.28", kBanks_7_5_10_4_2_8_1, 141),
    Bounded(&I::uCodeA, "0.10 2.8-9", 7, 142),
    Bounded(&I::uCodeB, "3.1 3.7", 3, 143),
    Plain(&I::bFlagA, "2.29"),
    Plain(&I::bFlagB, "2.21"),
    Operand(&I::sOpD, "0.15 1.6 1.5 1.8 1.15 1.22 2.2 2.12 0.30 0.5 0.20", kBanks_7_5_10_4_2_8_1, 146),
    Bounded(&I::uCodeC, "0.23 2.13 0.14", 7, 147),
    Bounded(&I::uCodeD, "3.6 3.10", 3, 148),
    Plain(&I::bFlagC, "3.4"),
    Plain(&I::bFlagD, "2.20"),
    Operand(&I::sOpE, "1.10 1.29 1.25 2.10 2.5 0.22 1.19 1.23 1.2", kBanks_4_8_5_10_2_1, 151),
    Bounded(&I::uCodeE, "2.0 2.27 1.0", 5, 152),
    Bounded(&I::uCodeF, "3.12 3.15", 3, 153),
    Plain(&I::bFlagE, "3.9"),
    Plain(&I::bFlagF, "3.2"),
    Operand(&I::sOpF, "2.25 3.5 3.25 2.7 2.19", kBanks_2_1_8, 156),
    Bounded(&I::uCodeG, "2.16 3.8 2.17", 5, 157),
    Bounded(&I::uCodeH, "0.13 1.3 3.21", 5, 158),
    Plain(&I::bFlagG, "3.23"),
    Bounded(&I::uCodeI, "3.13", 1, 160),
    Bounded(&I::uCodeJ, "2.15", 1, 161),
    Bounded(&I::uCodeK, "3.11 3.16", 3, 162),
    Bounded(&I::uCodeL, "0.8 0.25 1.26 1.30", 11, 163),
    Bounded(&I::uCodeM, "3.18 3.3 3.17", 4, 164),
    Plain(&I::bFlagH, "1.18"),
    Bounded(&I::uCodeN, "0.21 0.12", 3, 166),
    Bounded(&I::uCodeO, "1.1 1.17", 3, 167),
    Bounded(&I::uCodeP, "0.11 1.12 2.18", 7, 168),
    Plain(&I::uCodeQ, "1.20 3.14 3.19-20"),
    Bounded(&I::uCodeR, "0.26 1.28 3.22", 4, 170),
};

// Tried before format B. It gives uImm 32 bits but has none for sOpB and uCodeM, so it suits a
// bImm32 of 1 with sOpB in bank 0 and uCodeM of 0. The implied fields have no error code, because
// a mismatch just passes the instruction on to format B.
constexpr USCField kKind3FormatA[] = {
    Bounded(&I::uHeadCode, "1.11 1.12", 3, 171),
    Selector("0.30 2.15 1.9", 172),
    Plain(&I::uHeadField3, "1.7 3.26 3.27"),
    Plain(&I::uHeadField2, "1.0 1.1"),
    Operand(&I::sOpA, "1.4 1.10 1.8 1.16 1.17 0.7 0.6 1.5 1.6 1.18", kBanks_7_4_5_2_0_1, 175),
    AbsentOperand(&I::sOpB),
    Operand(&I::sOpC, "1.2 2.23 2.24 2.25 2.26 1.3 2.27 2.28 2.29 2.30 3.0", kBanks_7_5_10_4_2_8_1, 177),
    Operand(&I::sOpD, "0.4 3.1 3.2 3.3 3.4 0.5 3.5 3.6 3.7 3.8 3.9", kBanks_7_5_10_4_2_8_1, 178),
    Operand(&I::sOpE, "3.10-19", kBanks_4_8_2_5_1_10, 179),
    Operand(&I::sOpF, "3.20-24", kBanks_2_1_8, 180),
    Bounded(&I::uCodeA, "2.4 2.5 2.6 2.7", 15, 181),
    Bounded(&I::uCodeB, "2.8 2.9 0.25 2.10", 15, 182),
    Bounded(&I::uCodeC, "2.11", 1, 183),
    Bounded(&I::uCodeD, "2.16 2.17 2.18 2.19", 15, 184),
    Bounded(&I::uCodeE, "2.20 0.26 0.27", 7, 185),
    Bounded(&I::uCodeF, "2.21 2.22", 3, 186),
    Bounded(&I::uCodeG, "0.8", 1, 187),
    Implied(&I::bImm32, 1),
    Exact(&I::uImm, "1.19 1.20 0.9 0.10 1.21 1.22 0.11 0.12 1.23 1.24 0.13 0.14 1.25 1.26 0.15 0.16 0.17 1.27 "
                    "0.18 1.28 0.19 1.29 0.20 1.30 0.21 2.0 0.22 2.1 0.23 2.2 0.24 2.3"),
    Bounded(&I::uCodeH, "1.13", 1, 190),
    Bounded(&I::uCodeI, "1.14 1.15", 3, 191),
    Bounded(&I::uCodeJ, "2.12 2.13 2.14", 7, 192),
    Bounded(&I::uCodeK, "0.28", 1, 193),
    Bounded(&I::uCodeL, "3.25", 1, 194),
    Implied(&I::uCodeM, 0),
    Plain(&I::bFlagA, "0.29"),
};

// Standing last, it supplies the limits for both formats: 176 and 195 appear here alone. Its uImm
// has 16 bits, so 65535 fits and 65536 does not. With a bImm32 of 1 and sOpB in bank 2 neither
// format matches.
constexpr USCField kKind3FormatB[] = {
    Bounded(&I::uHeadCode, "2.6 1.14", 3, 171),
    Selector("0.10 3.19 0.23", 172),
    Plain(&I::uHeadField3, "2.7 2.11 2.13"),
    Plain(&I::uHeadField2, "0.11 0.18"),
    Operand(&I::sOpA, "0.8 0.14 0.19 1.1 1.9 1.10 1.8 0.20 0.16 0.6", kBanks_7_4_5_2_0_1, 175),
    Operand(&I::sOpB, "3.5 3.12 2.27 2.28 3.9", kBanks_2_1_13_0, 176),
    Operand(&I::sOpC, "0.13 0.17 1.2 0.29 1.3 1.7 1.16 3.2 0.7 0.9 1.20", kBanks_7_5_10_4_2_8_1, 177),
    Operand(&I::sOpD, "0.25 1.4 1.12 1.15 2.1 2.10 3.7 3.13 1.5 0.15 1.21", kBanks_7_5_10_4_2_8_1, 178),
    Operand(&I::sOpE, "1.22 1.19 1.25 2.20 2.16 2.8 3.10 2.0 1.17 2.12", kBanks_4_8_2_5_1_10, 179),
    Operand(&I::sOpF, "2.19 3.1 3.21 1.29 2.15", kBanks_2_1_8, 180),
    Bounded(&I::uCodeA, "2.2 1.30 3.3 3.8", 15, 181),
    Bounded(&I::uCodeB, "2.22 2.30 1.6 1.28", 15, 182),
    Bounded(&I::uCodeC, "1.11", 1, 183),
    Bounded(&I::uCodeD, "3.4 3.6 3.11 2.23", 15, 184),
    Bounded(&I::uCodeE, "3.20 0.12 1.27", 7, 185),
    Bounded(&I::uCodeF, "1.18 2.25", 3, 186),
    Bounded(&I::uCodeG, "2.18", 1, 187),
    Implied(&I::bImm32, 0),
    Exact(&I::uImm, "3.14 0.21 1.0 1.23 2.17 0.26 0.27 1.26 2.24 0.22 0.30 1.24 2.14 0.28 0.24 2.9"),
    Bounded(&I::uCodeH, "2.26", 1, 190),
    Bounded(&I::uCodeI, "2.29 3.16", 3, 191),
    Bounded(&I::uCodeJ, "2.21 1.13 3.0", 7, 192),
    Bounded(&I::uCodeK, "2.3", 1, 193),
    Bounded(&I::uCodeL, "2.5", 1, 194),
    Bounded(&I::uCodeM, "3.15 3.17 3.18", 4, 195),
    Plain(&I::bFlagA, "2.4"),
};

// Word 3 holds uCodeC and the two high bits of uCodeD, and its default is 0; with uCodeC of 0 and
// uCodeD below 4 it can be dropped. uHeadCode is 1 by default, through bit 2.4, so a uHeadCode of
// 0 takes at least three words.
constexpr USCField kKind4[] = {
    Bounded(&I::uHeadCode, "2.4 2.1", 3, 197),
    Selector("0.11 0.8 0.19", 198),
    Plain(&I::uHeadField3, "1.3 1.9 1.13"),
    Plain(&I::uHeadField2, "0.20 0.29"),
    Operand(&I::sOpA, "0.18 0.22 0.21 0.25 1.7 1.18 1.26 1.28 2.0 1.19 0.7 0.13", kBanks_9_4_5_7_11_6, 201),
    Operand(&I::sOpB, "0.9-10 0.23-24 1.15 1.24 1.27 1.29 0.14 1.5 0.30", kBanks_9_4_5_11_6_2_0, 202),
    Bounded(&I::uCodeA, "2.6 2.2", 2, 203),
    Bounded(&I::uCodeB, "0.12 1.10", 2, 204),
    Operand(&I::sOpC, "0.27 0.26 0.28 1.0 1.2 1.6 1.8 1.14 1.23 1.1 1.30 0.6 0.15-17", kBanks_12_4_0, 205),
    Plain(&I::bFlagA, "2.7"),
    Bounded(&I::uCodeC, "3.0", 1, 207),
    Operand(&I::sOpD, "2.23 2.10 2.24-27 2.11 2.28-30 2.12", kBanks_12_7_4_5_2, 208),
    Operand(&I::sOpE, "1.22 1.4 1.17 1.21 1.12 2.3 1.16 2.8-9 2.5", kBanks_7_12_2a, 209),
    Operand(&I::sOpF, "1.11 1.25 1.20 2.16-22", kBanks_7_12_2b, 210),
    Bounded(&I::uCodeD, "2.13-14 3.1-2", 11, 211),
    Plain(&I::bFlagB, "2.15"),
};

// The defaults 0x21000080 and 0x00002000 put sOpB, sOpD, sOpG and sOpH in bank 0: each gets its
// top bit alone, 16 in five bits or 512 in ten. For sOpF raw 5 is number 5 and raw 0 is number 16,
// which the encoder refuses with 226.
constexpr USCField kKind5[] = {
    Bounded(&I::uHeadCode, "0.29 0.27", 3, 213),
    Selector("0.12 0.22 0.15", 214),
    Plain(&I::uHeadField3, "0.9 0.30 1.3"),
    Plain(&I::uHeadField2, "0.19 0.28"),
    Operand(&I::sOpA, "0.20 0.18 0.21 0.24 0.26 1.2 1.6 2.18", kBanks_6_0, 217),
    Operand(&I::sOpB, "2.14-17 1.7", kBanks_2_0, 218),
    Operand(&I::sOpC, "1.10-12 1.30 2.0-3", kBanks_6, 219),
    Operand(&I::sOpD, "1.25-29", kBanks_2_0, 220),
    Bounded(&I::uCodeA, "0.16 0.8", 3, 221),
    Operand(&I::sOpE, "0.14 0.13 0.17 0.25 1.0 1.5 1.9 1.13-14", kBanks_4_5_0, 222),
    Plain(&I::bFlagA, "0.7"),
    Bounded(&I::uCodeB, "1.8 1.1", 2, 224),
    Plain(&I::bFlagB, "1.4"),
    OneBasedOperand(&I::sOpF, "0.10 0.6 0.11 0.23", kBanks_0a, 226),
    Operand(&I::sOpG, "2.4-13", kBanks_7_0, 227),
    Operand(&I::sOpH, "1.15-24", kBanks_7_0, 228),
};

// A field may be spread over words with separate defaults. When words 2 and 3 are left out, sOpI
// gets 256 from 2.28 and 512 from 3.2, together 768, which is bank 0 in its table. Changing a
// default would alter what short instructions mean.
constexpr USCField kKind6[] = {
    Bounded(&I::uHeadCode, "2.7 2.0", 3, 229),
    Selector("0.15 0.21 0.6", 230),
    Plain(&I::uHeadField3, "1.10 1.14 1.16"),
    Plain(&I::uHeadField2, "0.18-19"),
    Bounded(&I::uCodeA, "0.7 2.6 2.8 2.18", 10, 233),
    Bounded(&I::uCodeB, "1.29", 1, 234),
    Bounded(&I::uCodeC, "2.17 2.19-21", 10, 235),
    Operand(&I::sOpA, "0.25 0.23 0.28 1.0 1.6 1.12 1.19 0.8 0.10 1.7 2.26", kBanks_9_7_4_5_0, 236),
    Operand(&I::sOpB, "3.9-10 3.16-17 2.24", kBanks_2_0, 237),
    Operand(&I::sOpC, "1.13 0.17 0.22 0.30 1.4 1.23 1.27-28 1.11 0.12", kBanks_7_4_5_2_0_14, 238),
    Operand(&I::sOpD, "0.20 0.14 0.26-27 1.2 1.8 1.25 1.22 0.24", kBanks_4_5_0, 239),
    Operand(&I::sOpE, "0.29 1.3 1.5 1.9 1.15 1.21 0.11 0.9 0.13 2.1 2.23", kBanks_9_7_4_5_3_0, 240),
    Operand(&I::sOpF, "2.9 2.25 3.4 3.1 3.6-7 3.14-15 2.15 2.13 3.5 2.10", kBanks_12_7_5_0_4_2, 241),
    Operand(&I::sOpG, "1.20 1.18 0.16 1.1 1.17 1.24 1.26 2.30 2.14 2.12 3.0 2.11", kBanks_12_7_5_0_4_2, 242),
    Operand(&I::sOpH, "2.3 2.29 3.24 2.27 3.3 3.25-27 2.4-5 3.28 2.2", kBanks_12_7_5_0_4_2, 243),
    Plain(&I::bFlagA, "3.23"),
    Operand(&I::sOpI, "3.18-19 3.12-13 3.8 3.20-22 2.28 3.2", kBanks_7_2_0, 245),
    Bounded(&I::uCodeD, "1.30", 1, 246),
    Bounded(&I::uCodeE, "2.22", 1, 247),
    Operand(&I::sOpJ, "3.11 2.16", kBanks_0b, 248),
};

// uCodeB has no bits and decodes as 0; the encoder refuses any other value under 258, the code it
// shares with uCodeC. The default 0x0000304A sets 1.12 and 1.13, which makes sOpC 384, so a
// one-word instruction has it in bank 0.
constexpr USCField kKind7[] = {
    Bounded(&I::uHeadCode, "1.6 1.10", 3, 249),
    Selector("0.10 0.11 1.21", 250),
    Plain(&I::uHeadField3, "0.21 0.20 0.23"),
    Plain(&I::uHeadField2, "0.16 0.17"),
    Bounded(&I::uCodeA, "1.5 0.24 1.3 0.22 0.25", 20, 253),
    Plain(&I::bFlagA, "1.8"),
    Operand(&I::sOpA, "0.7 0.8 0.9 0.19 0.28 1.7 1.9 1.11 1.0 1.1 1.2", kBanks_7_12_2_4_0_5, 255),
    Operand(&I::sOpB, "0.12 0.13 0.15 0.26 0.29 1.4 0.30 0.27 0.14 0.18", kBanks_7_4_5_2_0, 256),
    Operand(&I::sOpC, "1.15 1.16 1.14 1.17 1.18 1.19 1.20 1.12 1.13", kBanks_4_5_0, 257),
    Constant(&I::uCodeB, 0, 258),
    Bounded(&I::uCodeC, "1.22 1.23", 3, 258),
};

// bEnd lies in word 0, so even the shortest instruction states it. sOpB has its two highest bits
// in word 1, where the default sets both: 256 and 512 make 768, its bank 0.
constexpr USCField kKind8[] = {
    Bounded(&I::uHeadCode, "0.8 1.23", 3, 259),
    Selector("0.7 0.6 1.28", 260),
    Plain(&I::uHeadField3, "0.12 0.11 0.22"),
    Plain(&I::uHeadField2, "0.10 0.16"),
    Bounded(&I::uCodeA, "0.14 1.24", 3, 263),
    Operand(&I::sOpA, "0.24 0.15 0.25 1.3 1.17 1.30 2.0-3", kBanks_7_4_5_2_0, 264),
    Operand(&I::sOpB, "2.4-5 1.22 2.6-10 1.4-5", kBanks_7_2_0, 265),
    Operand(&I::sOpC, "0.19 0.18 1.12 1.25-26", kBanks_3, 266),
    Plain(&I::bFlagA, "0.20"),
    Plain(&I::bEnd, "0.13"),
    Bounded(&I::uCodeB, "2.11-12", 2, 269),
    Bounded(&I::uCodeC, "1.27 0.9", 2, 270),
    Bounded(&I::uCodeD, "1.16 0.17", 3, 271),
    Bounded(&I::uCodeE, "1.11 1.14 1.21", 4, 272),
    Bounded(&I::uCodeF, "1.13 1.15 1.20", 4, 273),
    Bounded(&I::uCodeG, "0.26 1.0-1 1.9", 14, 274),
    Bounded(&I::uCodeH, "0.21 1.7 0.29 1.8", 14, 275),
    Bounded(&I::uCodeI, "0.28 0.27 1.6 1.19", 8, 276),
    Bounded(&I::uCodeJ, "0.23 0.30 1.10 1.18", 8, 277),
    Plain(&I::bFlagB, "1.2"),
    Plain(&I::bFlagC, "1.29"),
};

// All fields lie in word 0 and the defaults are 0, so the shortest length is one word.
// uEncodeVariant can ask for more, and the added words then hold nothing but the last-word bit.
constexpr USCField kKind9[] = {
    Bounded(&I::uHeadCode, "0.21 0.22", 3, 280),
    Selector("0.7 0.6 0.30", 281),
    Plain(&I::uHeadField3, "0.11 0.9 0.18"),
    Plain(&I::uHeadField2, "0.16 0.19"),
    Operand(&I::sOpA, "0.12 0.8 0.13 0.17 0.23 0.24 0.25 0.26 0.27", kBanks_4_5, 284),
    Operand(&I::sOpB, "0.15 0.14 0.20 0.28 0.29", kBanks_3, 285),
    Plain(&I::bFlagA, "0.10"),
};

constexpr USCField kKind10[] = {
    Bounded(&I::uHeadCode, "2.8 1.28", 3, 287),
    Selector("0.28 0.15 3.11", 288),
    Plain(&I::uHeadField3, "1.5 1.15 1.21"),
    Plain(&I::uHeadField2, "0.12 0.21"),
    Plain(&I::bFlagA, "0.17"),
    Operand(&I::sOpA, "1.2 0.16 0.18 1.1 1.16 1.29 2.11 2.29 2.9", kBanks_4_5, 292),
    Plain(&I::bFlagB, "1.14"),
    Operand(&I::sOpB, "0.20 0.11 0.7 0.9 0.27 1.7 1.18 2.0 2.5 2.17", kBanks_7_4_5_2, 294),
    Operand(&I::sOpC, "3.1 2.4 2.23 2.26 2.30 3.3 3.9-10 3.12-13 3.2", kBanks_12_4_5, 295),
    Operand(&I::sOpD, "0.19 0.14 0.8 0.10 0.30 1.9 1.19 2.2 2.6 2.21", kBanks_7_4_5_2, 296),
    Operand(&I::sOpE, "3.5 2.16 2.24 2.27 3.0 3.4 3.14-18", kBanks_12_4_5, 297),
    Operand(&I::sOpF, "1.10 1.8 1.11 1.6 1.12-13 1.20 2.3 0.25 0.24", kBanks_7_2_0, 298),
    Operand(&I::sOpG, "1.0 0.22 0.26 1.4 1.17 1.26 2.10 2.22 2.13", kBanks_4_5, 299),
    Bounded(&I::uCodeA, "1.25 0.23", 3, 300),
    Bounded(&I::uCodeB, "2.18-20", 4, 301),
    Bounded(&I::uCodeC, "0.13 0.29", 3, 302),
    Plain(&I::bFlagC, "2.14"),
    Plain(&I::bFlagD, "1.30"),
    Plain(&I::bFlagE, "2.25"),
    Plain(&I::bFlagF, "2.12"),
    Plain(&I::bFlagG, "2.15"),
    Plain(&I::bFlagH, "2.28"),
    Plain(&I::bFlagI, "2.1"),
    Plain(&I::bFlagJ, "1.27"),
    Plain(&I::bFlagK, "2.7"),
    Plain(&I::bFlagL, "1.3"),
    Bounded(&I::uCodeD, "1.22-23", 2, 313),
    Bounded(&I::uCodeE, "1.24", 1, 314),
    Bounded(&I::uCodeF, "3.8", 1, 315),
    Operand(&I::sOpH, "3.6-7", kBanks_0b, 316),
};

// Unlike kind 8 it keeps bEnd in word 1, clear by default, so an instruction that ends the program
// takes at least two words. So does a uHeadCode of 0, as 1.9 is set by default.
constexpr USCField kKind11[] = {
    Bounded(&I::uHeadCode, "1.9 1.5", 3, 317),
    Selector("0.14 0.12 1.11", 318),
    Plain(&I::uHeadField3, "0.21 0.24 0.28"),
    Plain(&I::uHeadField2, "0.10 0.15"),
    Operand(&I::sOpA, "0.7 0.8 0.16 0.20 0.30 1.2 1.6 0.26 0.23", kBanks_4_5_2, 321),
    Bounded(&I::uCodeA, "0.18", 1, 322),
    Operand(&I::sOpB, "0.9 0.13 0.19 0.22 1.1 1.4 1.7 0.29 0.27", kBanks_4_5_2, 323),
    Bounded(&I::uCodeB, "0.6", 1, 324),
    Bounded(&I::uCodeC, "1.10", 1, 325),
    Plain(&I::bFlagA, "1.3"),
    Plain(&I::bEnd, "1.8"),
    Bounded(&I::uCodeD, "0.17 0.25 1.0 0.11", 12, 328),
};

// The one-word form, tried first. It has bits for uCodeB, uCodeC and uValueB; the other fields
// must have the values given here, such as uCodeD of 5, and the decoder writes those values back.
constexpr USCField kKind12FormA[] = {
    Implied(&I::uCodeA, 0),
    Plain(&I::uCodeB, "0.10-12"),
    Plain(&I::uCodeC, "0.6-7"),
    Implied(&I::uCodeD, 5),
    Implied(&I::uValueA, 0),
    Constant(&I::uCodeE, 2, 334),
    Implied(&I::uCodeF, 0),
    Implied(&I::bFlagA, 0),
    Plain(&I::uValueB, "0.13-30"),
    Constant(&I::uCodeG, 0, 337),
    Implied(&I::uCodeH, 0),
    Implied(&I::uCodeI, 1),
    Implied(&I::uCodeJ, 0),
    Implied(&I::uCodeK, 1),
    Implied(&I::bFlagB, 0),
    Implied(&I::bFlagC, 0),
};

// Takes what the first form can't, with 32 bits for uValueA, but only if uValueB is 0. As the last
// form it gives the limits; uCodeE shares 334 with uCodeF, and uCodeG shares 337 with uCodeH.
// uCodeF has its two high bits in word 2, so a value of 4 or more takes at least three words.
constexpr USCField kKind12FormB[] = {
    Bounded(&I::uCodeA, "1.10 0.12 1.15", 6, 329),
    Plain(&I::uCodeB, "1.18 1.20-21"),
    Plain(&I::uCodeC, "0.10-11"),
    Bounded(&I::uCodeD, "0.6-9", 12, 332),
    Plain(&I::uValueA, "0.16 0.14 0.13 0.15 0.17-18 0.28 1.7 1.9 1.12 1.11 1.8 1.6 1.5 1.4 1.3 0.30 0.29 0.26 "
                       "0.19 0.21 0.24 0.23 0.22 0.20 0.27 0.25 1.0 1.2 1.1 1.17 1.19"),
    Constant(&I::uCodeE, 2, 334),
    Bounded(&I::uCodeF, "1.14 1.16 2.0-1", 15, 334),
    Plain(&I::bFlagA, "1.13"),
    Implied(&I::uValueB, 0),
    Constant(&I::uCodeG, 0, 337),
    Bounded(&I::uCodeH, "1.24-27", 15, 337),
    Bounded(&I::uCodeI, "1.28", 1, 338),
    Bounded(&I::uCodeJ, "1.23", 1, 339),
    Bounded(&I::uCodeK, "1.30", 1, 340),
    Plain(&I::bFlagB, "1.22"),
    Plain(&I::bFlagC, "1.29"),
};

// uCodeC must be 0 and shares 353 with uValue. The default 0x00000020 sets the selector's high
// bit, so without word 1 it reads 4 or 5, class 0; class 2, which is raw 0, takes at least two
// words.
constexpr USCField kKind13[] = {
    Bounded(&I::uHeadCode, "0.29 0.30", 3, 343),
    Selector("0.8 1.4 1.5", 344),
    Plain(&I::uHeadField3, "1.6 1.7 1.8"),
    Plain(&I::uHeadField2, "0.9 0.11"),
    Bounded(&I::uCodeA, "0.10 0.15 0.7", 5, 347),
    Bounded(&I::uCodeB, "0.6 0.14", 3, 348),
    Operand(&I::sOpA, "0.12 0.13 0.20", kBanks_0c, 349),
    Plain(&I::bFlagA, "0.16"),
    Operand(&I::sOpB, "0.18 0.22 0.23", kBanks_0c, 351),
    Plain(&I::bFlagB, "0.17"),
    Constant(&I::uCodeC, 0, 353),
    Bounded(&I::uValue, "0.21 0.19 0.24 0.25 0.26 0.27 0.28 1.0 1.1 1.2 1.3", 2047, 353),
};

// sOpC has bit 0.30 in word 0 and the rest in word 1, where the default leaves them clear, so a
// one-word instruction can have just number 0 or 2 of bank 12. bFlagA and bFlagC read 1 by
// default.
constexpr USCField kKind14[] = {
    Bounded(&I::uHeadCode, "1.18 1.19", 3, 354),
    Selector("0.13 0.16 1.22", 355),
    Plain(&I::uHeadField3, "0.11 0.9 0.20"),
    Plain(&I::uHeadField2, "0.10 0.12"),
    Operand(&I::sOpA, "0.26 0.28 0.23 0.25 1.4 1.14 1.8 1.20 0.14", kBanks_4_5, 358),
    Operand(&I::sOpB, "0.8 0.7 0.18 0.24 1.1 1.10 1.16 1.9 1.23 1.17", kBanks_7_4_5_2_0, 359),
    Operand(&I::sOpC, "1.24 0.30 1.6 1.11 1.12 1.15 1.25 1.26 1.27 1.28 1.29", kBanks_12_4_0_5, 360),
    Plain(&I::bFlagA, "1.5"),
    Plain(&I::bFlagB, "0.17"),
    Plain(&I::bFlagC, "1.2"),
    Plain(&I::bFlagD, "1.21"),
    Plain(&I::bFlagE, "1.7"),
    Operand(&I::sOpD, "0.22 0.21 0.19 0.15 0.27 1.0 1.3 1.13 0.29", kBanks_4_5_0, 366),
};

// sOpA combines both words: the default sets 1.2, worth 256, which is bank 5, number 0. If word 0
// also sets 0.18, worth 128, the sum 384 is bank 0; adding 0.24 makes 385, which is refused.
constexpr USCField kKind15[] = {
    Bounded(&I::uHeadCode, "1.7 0.30", 3, 367),
    Selector("0.16 0.13 1.24", 368),
    Plain(&I::uHeadField3, "0.20 0.19 1.6"),
    Plain(&I::uHeadField2, "0.9 0.26"),
    Operand(&I::sOpA, "0.24 1.11 1.19 1.20 1.21 1.22 1.23 0.18 1.2", kBanks_4_5_0, 371),
    Operand(&I::sOpB, "1.3 1.4 0.25 1.8 0.15 1.13 1.12 1.15 1.16 1.17", kBanks_9, 372),
    Operand(&I::sOpC, "0.8 0.17 0.22 1.1 0.28 1.10 1.14 0.6 0.10", kBanks_4_5_0, 373),
    Operand(&I::sOpD, "0.23 1.5 1.9 1.25 1.26 1.27 1.28 0.12 0.21", kBanks_4_5_0, 374),
    Plain(&I::bFlagA, "0.7"),
    Bounded(&I::uCodeA, "1.18 0.11", 2, 376),
    Bounded(&I::uCodeB, "0.14 0.27 0.29 1.0", 14, 377),
};

// The kind, its opcode with all field bits clear, its fields, and the defaults of words 1 to 3.
constexpr USCLayout kLayouts[] = {
    {0, 0x01, kKind0, {0x00400808, 0x00000400}},
    {1, 0x18, kKind1, {0x04048010}},
    {2, 0x00, kKind2, {0x01902008, 0x040C0A98}},
    {3, 0x06, kKind3FormatA, {0x78040A61, 0x4060080F, 0x01840301}},
    {3, 0x38, kKind3FormatB, {0x25B60800, 0x1A008240, 0x00000200}},
    {4, 0x0A, kKind4, {0x00000800, 0x00400030}},
    {5, 0x0C, kKind5, {0x21000080, 0x00002000}},
    {6, 0x0E, kKind6, {0x00000080, 0x1580038A, 0x00000004}},
    {7, 0x3A, kKind7, {0x0000304A}},
    {8, 0x2A, kKind8, {0x00010030, 0x00001008}},
    {9, 0x2C, kKind9, {}},
    {10, 0x3E, kKind10, {0x42400008, 0x000C0100}},
    {11, 0x1A, kKind11, {0x00000200}},
    {12, 0x08, kKind12FormA, {}},
    {12, 0x1C, kKind12FormB, {}},
    {13, 0x1E, kKind13, {0x00000020}},
    {14, 0x3C, kKind14, {0x00040024}},
    {15, 0x28, kKind15, {0x00000084}},
};
// clang-format on

constexpr auto USCOpcodeKindTable = [] {
    std::array<const USCLayout*, kUSCOpcodeMask + 1> table{};
    for (uint32_t uOpcode = 0; uOpcode < table.size(); ++uOpcode) {
        for (const USCLayout& layout : kLayouts) {
            // Masks out the bits that fields use, since some kinds put fields inside the seven
            // opcode bits. Kind 0 uses bits 1 to 6 and so owns all odd opcodes; kind 2 uses bits 4
            // to 6 and owns 0x00, 0x10 and on to 0x70. No opcode fits two layouts, which a new row
            // must keep true, or the later row would win. One that fits none, such as 0x02, stays
            // null.
            if ((uOpcode & ~layout.auFieldBits[0]) == layout.uOpcode)
                table[uOpcode] = &layout;
        }
    }
    return table;
}();

} // namespace

const USCLayout* FindUSCLayout(uint32_t uFirstWord)
{
    // The mask keeps the index within the table's 128 entries whatever the word holds.
    return USCOpcodeKindTable[uFirstWord & kUSCOpcodeMask];
}

std::span<const USCLayout> GetUSCLayouts(uint32_t uKind)
{
    // The search needs kLayouts sorted by kind. Kinds 3 and 12 yield two rows in table order, the
    // others one, and an unknown kind such as 16 an empty span.
    const auto layouts = std::ranges::equal_range(kLayouts, uKind, {}, &USCLayout::uKind);
    return {layouts.begin(), layouts.end()};
}
