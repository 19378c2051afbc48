/*
 * Escapes and unescapes text in place, checking that the two undo one another and that malformed
 * input decodes to zero characters instead of failing. With these three characters '+' becomes
 * "%@" and '%' becomes "%%", so "+%" turns into "%@%%".
 */
#include "fco/charescaper.h"

#include <gtest/gtest.h>

namespace {

TEST(CharEscaperTest, EscapesAndReverses)
{
    const cCharEscaper escaper(u'+', u'%', u'@');
    const struct {
        const char16_t* plain;
        const char16_t* escaped;
    } cases[] = {{u"a+b", u"a%@b"}, {u"50%", u"50%%"}, {u"+%", u"%@%%"}, {u"", u""}, {u"plain", u"plain"}};
    for (const auto& c : cases) {
        TSTRING text = c.plain;
        escaper.Escape(text);
        EXPECT_EQ(text, c.escaped);
        escaper.Unescape(text);
        EXPECT_EQ(text, c.plain);
    }
}

TEST(CharEscaperTest, MalformedPlacesGiveZeroCharacters)
{
    const cCharEscaper escaper(u'+', u'%', u'@');
    const struct {
        const char16_t* escaped;
        // The zero is appended as a character because a literal would end there. In "a%x" the '%'
        // and the 'x' together give one zero.
        TSTRING plain;
    } cases[] = {
        {u"a%x", TSTRING(u"a") + u'\0'},
        {u"ab%", TSTRING(u"ab") + u'\0'},
        {u"a+b", TSTRING(u"a") + u'\0' + u"b"},
        {u"%x%@", TSTRING(1, u'\0') + u"+"},
    };
    for (const auto& c : cases) {
        TSTRING text = c.escaped;
        escaper.Unescape(text);
        EXPECT_EQ(text, c.plain) << testing::PrintToString(TSTRING(c.escaped));
    }
}

} // namespace
