/*
 * Escapes a file name byte by byte for one-line output: ASCII goes through EscapeASCII, each valid
 * UTF-8 sequence is copied whole, and any other byte becomes \xHH, so a broken sequence never
 * swallows the bytes after its lead.
 */
#include "app/PrintableName.h"

#include <cstdint>
#include <cstdio>

namespace {

#ifdef _WIN32
// On Windows the backslash separates path parts and is left single; elsewhere it is doubled so an
// escape is never mistaken for a name byte.
constexpr bool kBackslashIsSeparator = true;
#else
constexpr bool kBackslashIsSeparator = false;
#endif

bool IsContinuationByte(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence starting at text[at], or 0 when the byte there does not start
// one: overlong forms, surrogates and code points beyond U+10FFFF are not valid.
std::size_t ValidSequenceLength(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    std::uint32_t codePoint = 0;
    // C0 and C1 could only start overlong two-byte forms, and F5 upward would exceed U+10FFFF, so
    // those leads are rejected here.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the name is invalid.
    if (text.size() - at < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[at + i]);
        if (!IsContinuationByte(byte)) return 0;
        codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    // Example: E0 80 80 decodes to 0, below 0x800, so the overlong form is rejected.
    constexpr std::uint32_t kSmallestOfLength[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < kSmallestOfLength[length] || codePoint > 0x10FFFF) return 0;
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
    return length;
}

std::string HexEscape(unsigned char byte)
{
    char text[5];
    // Five bytes hold the four characters of \xHH and the terminator.
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    return text;
}

std::string EscapeASCII(unsigned char byte)
{
    switch (byte) {
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\\': return kBackslashIsSeparator ? "\\" : "\\\\";
    // DEL and every control byte other than the three named ones print as \xHH.
    default: return byte < 0x20 || byte == 0x7F ? HexEscape(byte) : std::string(1, static_cast<char>(byte));
    }
}

} // namespace

std::string PrintableName(std::string_view name)
{
    std::string printable;
    printable.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const auto byte = static_cast<unsigned char>(name[at]);
        if (byte < 0x80) {
            printable += EscapeASCII(byte);
            ++at;
        } else if (const std::size_t length = ValidSequenceLength(name, at)) {
            printable.append(name.substr(at, length));
            at += length;
        } else {
            printable += HexEscape(byte);
            ++at;
        }
    }
    return printable;
}
