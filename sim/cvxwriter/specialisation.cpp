// A specialisation constant is a declared default that its SpecId decoration names. Setting the default in the module
// itself takes every value of every width; the translator's own option reads no 64-bit value of more than sixteen
// decimal digits, which leaves out every negative one.
#include "sim/cvxwriter/specialisation.h"

#include "platform/hw/bit_field.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace sim::cvx {
namespace {

constexpr size_t kHeaderWords = 5;
constexpr BitField<uint32_t, 0, 16> kOpcode;
constexpr BitField<uint32_t, 16, 16> kWordCount;

constexpr uint32_t kOpDecorate = 71;
constexpr uint32_t kDecorationSpecId = 1;
constexpr uint32_t kOpTypeInt = 21;
constexpr uint32_t kOpTypeFloat = 22;
constexpr uint32_t kOpSpecConstantTrue = 48;
constexpr uint32_t kOpSpecConstantFalse = 49;
constexpr uint32_t kOpSpecConstant = 50;

// The bits of a scalar type. A kernel's integers have no signedness, so a narrow value fills the low bits of its word
// and the rest are zero.
uint64_t Truncated(uint64_t uValue, uint32_t uBits)
{
    return uBits >= 64 ? uValue : uValue & ((uint64_t{1} << uBits) - 1);
}

} // namespace

std::string Specialise(std::string_view module, std::span<const OCL_SpecConstValue> values)
{
    std::vector<uint32_t> words(module.size() / sizeof(uint32_t));
    module.copy(reinterpret_cast<char*>(words.data()), words.size() * sizeof(uint32_t));

    // Decorations come before types, and types before the constants that have them.
    std::unordered_map<uint32_t, uint64_t> valueOf; // by the id of the constant
    std::unordered_map<uint32_t, uint32_t> bitsOf;  // by the id of the type
    for (size_t i = kHeaderWords; i < words.size();) {
        const uint32_t uCount = kWordCount.Get(words[i]);
        if (uCount == 0 || uCount > words.size() - i)
            break;
        const std::span<uint32_t> op(&words[i], uCount);
        i += uCount;
        const uint32_t uOpcode = kOpcode.Get(op[0]);
        if (uOpcode == kOpDecorate && uCount == 4 && op[2] == kDecorationSpecId) {
            const auto it = std::ranges::find_if(
                values, [&](const OCL_SpecConstValue& sValue) { return sValue.uSet && sValue.uId == op[3]; });
            if (it != values.end())
                valueOf[op[1]] = it->uValue;
        } else if ((uOpcode == kOpTypeInt || uOpcode == kOpTypeFloat) && uCount >= 3) {
            bitsOf[op[1]] = op[2];
        } else if ((uOpcode == kOpSpecConstantTrue || uOpcode == kOpSpecConstantFalse) && uCount == 3 &&
                   valueOf.contains(op[2])) {
            kOpcode.Set(op[0], valueOf[op[2]] ? kOpSpecConstantTrue : kOpSpecConstantFalse);
        } else if (uOpcode == kOpSpecConstant && uCount >= 4 && valueOf.contains(op[2]) && bitsOf.contains(op[1])) {
            const uint64_t uValue = Truncated(valueOf[op[2]], bitsOf[op[1]]);
            op[3] = static_cast<uint32_t>(uValue);
            if (uCount >= 5)
                op[4] = static_cast<uint32_t>(uValue >> 32);
        }
    }
    return {reinterpret_cast<const char*>(words.data()), words.size() * sizeof(uint32_t)};
}

} // namespace sim::cvx
