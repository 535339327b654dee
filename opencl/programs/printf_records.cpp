// The buffer's first word counts the bytes in use. A record is the number of its format and then, for each conversion,
// the number of a string, or an element size and the elements. The formats come from kernel text, so each conversion
// is parsed and rebuilt before the C library sees it.
#include "opencl/programs/printf_records.h"

#include "common/services/arithmetic.h"
#include "common/services/host_memory.h"
#include "common/services/log.h"
#include "common/services/scope_guard.h"

#include <algorithm>
#include <cctype>
#include <cfenv>
#include <charconv>
#include <climits>
#include <optional>
#include <string>

namespace {

constexpr size_t kBlockBytes = 128;
// A double has at most 767 significant decimal digits and 1074 after the point, so the digits that a larger precision
// asks for are zeros, and "%g" drops them.
constexpr uint64_t kLongestExactNumber = 1100;
constexpr size_t kElementTextLimit = 1024;
constexpr uint32_t kLargestVector = 16;
constexpr uint32_t kFirstStringNumber = 2;

constexpr std::string_view kIntegerLetters = "diouxXcp";
constexpr std::string_view kFloatLetters = "aAeEfFgG";

struct BadRecord {};

struct Conversion {
    std::string_view flags;
    std::optional<uint64_t> width;
    std::optional<uint64_t> precision;
    uint32_t uElements = 1;
    std::string_view length;
    char cLetter = 0;

    std::string Format(std::string_view prefix, std::string_view lengthToUse, char cLetterToUse,
                       std::optional<uint64_t> widthToUse, std::optional<uint64_t> precisionToUse) const
    {
        std::string format = std::string(prefix).append("%").append(flags);
        if (widthToUse)
            format += std::to_string(*widthToUse);
        if (precisionToUse)
            format.append(".").append(std::to_string(*precisionToUse));
        return format.append(lengthToUse) + cLetterToUse;
    }
};

std::string_view TakeWhile(std::string_view& text, std::string_view accepted)
{
    const std::string_view taken = text.substr(0, text.find_first_not_of(accepted));
    text.remove_prefix(taken.size());
    return taken;
}

// Absent digits count as zero; a number too large for 64 bits as the largest.
uint64_t TakeNumber(std::string_view& text)
{
    const std::string_view digits = TakeWhile(text, "0123456789");
    uint64_t uValue = 0;
    if (std::from_chars(digits.begin(), digits.end(), uValue).ec == std::errc::result_out_of_range)
        return UINT64_MAX;
    return uValue;
}

// The text begins behind the percent sign. Neither '*' nor 'n' is accepted.
Conversion TakeConversion(std::string_view& text)
{
    Conversion sConversion;
    sConversion.flags = TakeWhile(text, "-+ #0");
    if (!text.empty() && std::isdigit(static_cast<unsigned char>(text.front())))
        sConversion.width = TakeNumber(text);
    if (text.starts_with('.')) {
        text.remove_prefix(1);
        sConversion.precision = TakeNumber(text);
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
        m_uRoom = m_buffer.size();
        const ScopeGuard print([&] { std::fwrite(m_text.data(), 1, m_text.size(), psOut); });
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

    // What passes the room that the buffer's size leaves the record is cut.
    void AppendText(std::string_view text)
    {
        const std::string_view kept = text.substr(0, m_uRoom);
        m_text += kept;
        m_uRoom -= kept.size();
    }

    // The C library pads to the width and fills to the precision, which the kernel's text may make as large as it
    // likes. Both are cut to what still leaves the output that fits the room as C would print it.
    template <typename T>
    void Append(const Conversion& sConversion, std::string_view prefix, std::string_view length, char cLetter, T value)
    {
        if (m_uRoom == 0)
            return;
        std::optional<uint64_t> width = sConversion.width;
        std::optional<uint64_t> precision = sConversion.precision;
        if ((width && *width > m_uRoom) || (precision && *precision > m_uRoom + kLongestExactNumber))
            NJ_ERROR("A printf width or precision is too large.");
        if (precision) {
            const bool bDropsZeros =
                (cLetter == 'g' || cLetter == 'G') && sConversion.flags.find('#') == std::string_view::npos;
            precision = std::min(*precision, bDropsZeros ? kLongestExactNumber : m_uRoom + kLongestExactNumber);
        }
        if (width && *width > m_uRoom) {
            const std::string bare = sConversion.Format(prefix, length, cLetter, std::nullopt, precision);
            width = std::min<uint64_t>(*width, m_uRoom + std::max(std::snprintf(nullptr, 0, bare.c_str(), value), 0));
        }
        Write(sConversion.Format(prefix, length, cLetter, width, precision), value);
    }

    void Write(const std::string& format, auto value)
    {
        char szElement[kElementTextLimit];
        const int iLength = std::snprintf(szElement, sizeof(szElement), format.c_str(), value);
        if (iLength < 0)
            return;
        const size_t uLength = std::min<size_t>(iLength, m_uRoom);
        if (uLength < sizeof(szElement))
            return AppendText({szElement, uLength});
        std::string text(uLength + 1, '\0');
        std::snprintf(text.data(), text.size(), format.c_str(), value);
        AppendText({text.data(), uLength});
    }

    void OCL_FormatPrintfRecord(std::string_view format)
    {
        for (size_t uPercent; (uPercent = format.find('%')) != format.npos;) {
            AppendText(format.substr(0, uPercent));
            format.remove_prefix(uPercent + 1);
            if (format.starts_with('%')) {
                AppendText("%");
                format.remove_prefix(1);
            } else {
                AppendConversion(TakeConversion(format));
            }
        }
        AppendText(format);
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
                AppendText(",");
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
        Append(sConversion, "", "", 's', pszText ? pszText : "(null)");
        if (!pszText)
            throw BadRecord{};
    }

    void AppendFloat(const Conversion& sConversion, uint32_t uSize)
    {
        const ScopeGuard restore([iMode = std::fegetround()] { std::fesetround(iMode); });
        std::fesetround(FE_TONEAREST);
        const double dValue = uSize == sizeof(double) ? Take<double>() : Take<float>();
        Append(sConversion, "", "", sConversion.cLetter, dValue);
    }

    void AppendWideInteger(const Conversion& sConversion)
    {
        const auto uValue = Take<uint64_t>();
        if (sConversion.cLetter == 'p')
            Append(sConversion, "0x", "l", 'X', uValue);
        else if (sConversion.cLetter == 'c')
            Append(sConversion, "", "", 'c', Low32(uValue));
        else
            Append(sConversion, "", "l", sConversion.cLetter, uValue);
    }

    // A narrow element lies in the low bytes of a word.
    void AppendInteger(const Conversion& sConversion, uint32_t uSize)
    {
        const uint32_t uValue = Take<uint32_t>() & ~0u >> CHAR_BIT * (sizeof(uint32_t) - uSize);
        const bool bNarrows = sConversion.cLetter != 'c' && (sConversion.length == "h" || sConversion.length == "hh");
        if (sConversion.cLetter == 'p')
            Append(sConversion, "", "", 'p', reinterpret_cast<void*>(uintptr_t{uValue}));
        else
            Append(sConversion, "", bNarrows ? sConversion.length : "", sConversion.cLetter, uValue);
    }

    std::span<const uint8_t> m_buffer;
    std::span<const char* const> m_formats;
    size_t m_uPosition = sizeof(uint32_t);
    // Left for the text of the record: each may print as much as the buffer holds bytes, so that no format, however
    // wide, takes the C library more, and no later record is lost to one.
    uint64_t m_uRoom = 0;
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
