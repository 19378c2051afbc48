/*
 * Checks that IndentLines indents the lines after the first and pads short ones to a minimum
 * width.
 */
#include "core/textindenter.h"

#include <gtest/gtest.h>

TEST(TextIndenter, IndentLines)
{
    // With indent 4 and width 3, "yy" gets 4 + 1 = 5 spaces and "zzzz" just 4.
    struct {
        TSTRING text;
        int indent, width;
        TSTRING expected;
    } const cases[] = {
        {u"a\nb\nc", 2, 0, u"a\n  b\n  c"},
        {u"abc", 2, 5, u"  abc"},
        {u"abcdef", 0, 3, u"abcdef"},
        {u"x\nyy\nzzzz", 4, 3, u"x\n     yy\n    zzzz"},
        {u"x\n", 1, 2, u"x\n   "},
        {TSTRING(u"a\0b\nc", 5), 2, 0, u"ab\n  c"},
        {u"", 2, 3, u"   "},
        {u"a\nb", -3, -1, u"a\nb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IndentLines(c.text, c.indent, c.width), c.expected) << "case " << (&c - cases);
}
