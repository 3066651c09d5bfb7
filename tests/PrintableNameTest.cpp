// Names as printed on one line: whatever could break the line or pass for another name is escaped.
#include <gtest/gtest.h>

#include <string>

#include "app/PrintableName.h"

namespace {

TEST(PrintableName, EscapesWhatCouldBreakALineAndKeepsTheRest)
{
    const struct {
        std::string name;
        std::string printed;
    } cases[] = {
        {"pics/logo.gif", "pics/logo.gif"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80.gif", "caf\xC3\xA9 \xF0\x9F\x98\x80.gif"},  // valid UTF-8 of 2 and 4 bytes
        {"new\nline.gif", "new\\nline.gif"},
        {"\r\t", "\\r\\t"},
        {std::string("\x01\x7F\0", 3), "\\x01\\x7F\\x00"},
        {"back\\slash", "back\\\\slash"},
        {"odd\xFF.gif", "odd\\xFF.gif"},
        {"cut \xC3", "cut \\xC3"},                       // a sequence cut short by the end
        {"\xE2\x82x", "\\xE2\\x82x"},                    // and by a byte that does not continue it
        {"\xC0\xAF", "\\xC0\\xAF"},                      // an overlong form of '/'
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},             // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},    // beyond U+10FFFF
        {"\x80", "\\x80"},                               // a continuation byte alone
    };
    for (const auto& c : cases) EXPECT_EQ(PrintableName(c.name), c.printed) << c.printed;
}

}  // namespace
