/*
 * Builds a sound printf buffer together with its strings, and prints any input of that shape
 * through OCL_PrintRecords to /dev/null.
 */
#include "opencl/programs/printf_records.h"
#include "sim/services/control.h"
#include "tests/fuzz/fuzzing.h"

#include <bit>
#include <cstring>

namespace {

// A record with a conversion of each kind.
std::vector<uint8_t> SoundRecord()
{
    sim::CaptureMessages();
    // The inner zero ends the format and the array's own zero ends the text, so the two String
    // calls in PrintBuffer part them again.
    constexpr char kStrings[] = "x=%5d %s %v2f %c\0text";
    std::vector<uint32_t> words = {0, 1,  4, 7, 2, 4, std::bit_cast<uint32_t>(1.5f), std::bit_cast<uint32_t>(-2.f),
                                   4, 'A'};
    // The first word is the size of the buffer in bytes, itself included: ten words make 40.
    words[0] = static_cast<uint32_t>(words.size() * sizeof(uint32_t));

    std::vector<uint8_t> seed(sizeof(kStrings) + words.size() * sizeof(uint32_t));
    std::memcpy(seed.data(), kStrings, sizeof(kStrings));
    std::memcpy(seed.data() + sizeof(kStrings), words.data(), words.size() * sizeof(uint32_t));
    return seed;
}

// Two strings, a format and a text for "%s", and then the buffer.
bool PrintBuffer(FuzzInput input)
{
    // Static, so that repeated runs share one open file.
    static FILE* const psNowhere = std::fopen("/dev/null", "w");
    InputReader reader(input);
    const std::string format = reader.String(64), text = reader.String(64);
    const char* const apszStrings[] = {format.c_str(), text.c_str()};
    const bool bPrinted =
        reader.Rest().size() >= sizeof(uint32_t) && OCL_PrintRecords(reader.Rest(), apszStrings, psNowhere);
    sim::TakeMessages();
    return bPrinted;
}

} // namespace

NJ_FUZZ_TARGET(PrintfBuffer, SoundRecord, PrintBuffer)
