// The buffer's first word counts the bytes in use. A record is the number of its format and then, for each conversion,
// the number of a string, or an element size and the elements. The formats come from kernel text, so each conversion
// is parsed and rebuilt before the C library sees it.
#include "opencl/programs/printf_records.h"

#include "common/services/arithmetic.h"
#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "common/services/scope_guard.h"

#include <algorithm>
#include <cfenv>
#include <charconv>
#include <climits>
#include <string>

namespace {

constexpr size_t kBlockBytes = 128;
// The C library pads and rounds up to the width and the precision, which would take it seconds or gigabytes for
// numbers from a damaged format. These limits keep every element whole: the widest is a double by "%f", with 309
// digits before the point.
constexpr uint32_t kLargestWidth = 255;
constexpr uint32_t kLargestPrecision = 255;
constexpr size_t kElementTextLimit = 1024;
constexpr uint32_t kLargestVector = 16;
constexpr uint32_t kFirstStringNumber = 2;

constexpr std::string_view kIntegerLetters = "diouxXcp";
constexpr std::string_view kFloatLetters = "aAeEfFgG";

struct BadRecord {};

struct Conversion {
    std::string_view layout; // the flags, the width and the precision
    uint32_t uElements = 1;
    std::string_view length;
    char cLetter = 0;

    std::string Format(std::string_view lengthToUse, char cLetterToUse) const
    {
        return std::string("%").append(layout).append(lengthToUse) + cLetterToUse;
    }
};

std::string_view TakeWhile(std::string_view& text, std::string_view accepted)
{
    const std::string_view taken = text.substr(0, text.find_first_not_of(accepted));
    text.remove_prefix(taken.size());
    return taken;
}

// Absent digits count as zero.
bool IsAtMost(std::string_view digits, uint32_t uLimit)
{
    uint32_t uValue = 0;
    return digits.empty() ||
           (std::from_chars(digits.begin(), digits.end(), uValue).ec == std::errc{} && uValue <= uLimit);
}

// The text begins behind the percent sign. Neither '*' nor 'n' is accepted.
Conversion TakeConversion(std::string_view& text)
{
    Conversion sConversion;
    const std::string_view start = text;
    TakeWhile(text, "-+ #0");
    const std::string_view width = TakeWhile(text, "0123456789");
    std::string_view precision;
    if (text.starts_with('.')) {
        text.remove_prefix(1);
        precision = TakeWhile(text, "0123456789");
    }
    sConversion.layout = start.substr(0, start.size() - text.size());
    if (!IsAtMost(width, kLargestWidth) || !IsAtMost(precision, kLargestPrecision)) {
        NJ_ERROR("A printf width or precision is too large.");
        throw BadRecord{};
    }

    if (text.starts_with('v')) {
        text.remove_prefix(1);
        const std::string_view count = TakeWhile(text, "0123456789");
        std::from_chars(count.begin(), count.end(), sConversion.uElements);
    }
    sConversion.length = TakeWhile(text, "hlzjt");
    if (text.empty() || sConversion.uElements == 0 || sConversion.uElements > kLargestVector)
        throw BadRecord{};
    sConversion.cLetter = text.front();
    text.remove_prefix(1);
    return sConversion;
}

class RecordReader {
public:
    RecordReader(std::span<const uint8_t> buffer, std::span<const char* const> formats)
        : m_buffer(buffer), m_formats(formats)
    {}

    size_t Position() const { return m_uPosition; }
    bool IsAtRecord() const { return HasBytes(sizeof(uint32_t)) && LoadUnaligned<uint32_t>(&m_buffer[m_uPosition]); }
    void SkipToNextBlock() { m_uPosition = AlignDown(m_uPosition, kBlockBytes) + kBlockBytes; }

    // What was formatted before a fault in the record is still printed.
    void OCL_ProcessPrintfBuffer(FILE* psOut)
    {
        m_text.clear();
        const ScopeGuard print([&] { std::fputs(m_text.c_str(), psOut); });
        const char* pszFormat = StringAt(Take<uint32_t>());
        if (!pszFormat)
            throw BadRecord{};
        OCL_FormatPrintfRecord(pszFormat);
    }

private:
    bool HasBytes(size_t uSize) const { return RangeFits(m_uPosition, uSize, m_buffer.size()); }

    template <typename T>
    T Take()
    {
        if (!HasBytes(sizeof(T)))
            throw BadRecord{};
        return LoadUnaligned<T>(&m_buffer[std::exchange(m_uPosition, m_uPosition + sizeof(T))]);
    }

    const char* StringAt(uint32_t uNumber) const
    {
        return uNumber - 1 < m_formats.size() ? m_formats[uNumber - 1] : nullptr;
    }

    void Append(const std::string& format, auto value)
    {
        char szElement[kElementTextLimit];
        if (std::snprintf(szElement, sizeof(szElement), format.c_str(), value) > 0)
            m_text += szElement;
    }

    void OCL_FormatPrintfRecord(std::string_view format)
    {
        for (size_t uPercent; (uPercent = format.find('%')) != format.npos;) {
            m_text += format.substr(0, uPercent);
            format.remove_prefix(uPercent + 1);
            if (format.starts_with('%')) {
                m_text += '%';
                format.remove_prefix(1);
            } else {
                AppendConversion(TakeConversion(format));
            }
        }
        m_text += format;
    }

    void AppendConversion(const Conversion& sConversion)
    {
        if (sConversion.cLetter == 's')
            return AppendString(sConversion);
        const bool bFloat = kFloatLetters.find(sConversion.cLetter) != kFloatLetters.npos;
        if (!bFloat && kIntegerLetters.find(sConversion.cLetter) == kIntegerLetters.npos)
            throw BadRecord{};

        const auto uSize = Take<uint32_t>();
        if (!std::has_single_bit(uSize) || uSize > sizeof(uint64_t)) {
            NJ_ERROR("Unknown data size found while reading printf buffer.");
            throw BadRecord{};
        }
        for (uint32_t i = 0; i < sConversion.uElements; ++i) {
            if (i != 0)
                m_text += ',';
            if (bFloat)
                AppendFloat(sConversion, uSize);
            else if (uSize == sizeof(uint64_t))
                AppendWideInteger(sConversion);
            else
                AppendInteger(sConversion, uSize);
        }
    }

    void AppendString(const Conversion& sConversion)
    {
        const auto uNumber = Take<uint32_t>();
        const char* pszText = uNumber >= kFirstStringNumber ? StringAt(uNumber) : nullptr;
        Append(sConversion.Format("", 's'), pszText ? pszText : "(null)");
        if (!pszText)
            throw BadRecord{};
    }

    void AppendFloat(const Conversion& sConversion, uint32_t uSize)
    {
        const ScopeGuard restore([iMode = std::fegetround()] { std::fesetround(iMode); });
        std::fesetround(FE_TONEAREST);
        Append(sConversion.Format("", sConversion.cLetter), uSize == sizeof(double) ? Take<double>() : Take<float>());
    }

    void AppendWideInteger(const Conversion& sConversion)
    {
        const auto uValue = Take<uint64_t>();
        if (sConversion.cLetter == 'p')
            Append("0x" + sConversion.Format("l", 'X'), uValue);
        else if (sConversion.cLetter == 'c')
            Append(sConversion.Format("", 'c'), Low32(uValue));
        else
            Append(sConversion.Format("l", sConversion.cLetter), uValue);
    }

    // A narrow element lies in the low bytes of a word.
    void AppendInteger(const Conversion& sConversion, uint32_t uSize)
    {
        const uint32_t uValue = Take<uint32_t>() & ~0u >> CHAR_BIT * (sizeof(uint32_t) - uSize);
        const bool bNarrows = sConversion.cLetter != 'c' && (sConversion.length == "h" || sConversion.length == "hh");
        if (sConversion.cLetter == 'p')
            Append(sConversion.Format("", 'p'), reinterpret_cast<void*>(uintptr_t{uValue}));
        else
            Append(sConversion.Format(bNarrows ? sConversion.length : "", sConversion.cLetter), uValue);
    }

    std::span<const uint8_t> m_buffer;
    std::span<const char* const> m_formats;
    size_t m_uPosition = sizeof(uint32_t);
    std::string m_text;
};

} // namespace

bool OCL_PrintRecords(std::span<const uint8_t> buffer, std::span<const char* const> formats, FILE* psOut)
{
    const size_t uBytesInUse = std::min<size_t>(LoadUnaligned<uint32_t>(buffer.data()), buffer.size());
    try {
        for (RecordReader reader(buffer, formats); reader.Position() < uBytesInUse; reader.SkipToNextBlock()) {
            const ScopeGuard flush([&] { std::fflush(psOut); });
            while (reader.IsAtRecord())
                reader.OCL_ProcessPrintfBuffer(psOut);
        }
        return true;
    } catch (const BadRecord&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
