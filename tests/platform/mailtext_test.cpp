/*
 * Checks the text helpers for sending mail: which addresses are accepted, which text holds control
 * characters, how Base64 is broken into lines, and which charset name goes with the current
 * locale.
 */
#include "platform/mailtext.h"
#include "tests/support/testsupport.h"

TEST(MailText, WhatCountsAsAMailAddress)
{
    // A bare local name passes, but lists, quoted names and angle brackets do not. Line breaks are
    // refused anywhere, even at the end, as they would start another header line.
    struct {
        const char* address;
        bool ok;
    } const cases[] = {
        {"admin@example.com", true},
        {"first.last+tag@mail-1.example.org", true},
        {"root", true}, // a local mailbox
        {"o'hara!#$%&*/=?^_`{|}~-@example.com", true},
        {"a@[192.0.2.1]", true},
        {"", false},
        {"a b@example.com", false},
        {"a@example.com, b@example.com", false},
        {"a@example.com;b@example.com", false},
        {"<a@example.com>", false},
        {"\"a\"@example.com", false},
        {"a@example.com\r\nBcc: b@example.com", false},
        {"a@example.com\n", false},
        {".a@example.com", false},
        {"a.@example.com", false},
        {"a..b@example.com", false},
        {"a@", false},
        {"@example.com", false},
        {"a@-example.com", false},
        {"a@example-.com", false},
        {"a@example..com", false},
        {"a@example.com.", false},
        {"a@exa_mple.com", false},
        {"a@b@example.com", false},
        {"caf\xC3\xA9@example.com", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsMailAddress(c.address), c.ok) << c.address;
    EXPECT_TRUE(IsMailAddress(std::string(64, 'a') + "@example.com"));
    EXPECT_FALSE(IsMailAddress(std::string(65, 'a') + "@example.com"));
    // Each label keeps to the 63 characters DNS allows, so it is the total that fails: 2 + 4 * 63
    // + 3 = 257.
    EXPECT_FALSE(IsMailAddress("a@" + std::string(63, 'b') + "." + std::string(63, 'c') + "."
                               + std::string(63, 'd') + "." + std::string(63, 'e')));
    // A short address with one label of 64, one past the limit.
    EXPECT_FALSE(IsMailAddress("a@" + std::string(64, 'b') + ".example"));
}

TEST(MailText, ControlCharacters)
{
    EXPECT_FALSE(HasControlChars("plain text, with (R) and caf\xC3\xA9"));
    for (const char* text : {"a\rb", "a\nb", "\t", "\x7F", "\x1B[2J"})
        EXPECT_TRUE(HasControlChars(text)) << text;
    // The length is given because a plain C string would end before the NUL.
    EXPECT_TRUE(HasControlChars(std::string("a\0b", 3)));
}

TEST(MailText, Base64)
{
    EXPECT_EQ(Base64Encode(""), "");
    EXPECT_EQ(Base64Encode("f"), "Zg==");
    EXPECT_EQ(Base64Encode("fo"), "Zm8=");
    EXPECT_EQ(Base64Encode("foo"), "Zm9v");
    EXPECT_EQ(Base64Encode(std::string("\xFF\xFE\x00", 3), "\n"), "//4A\n");
    // 57 bytes make 57 / 3 * 4 = 76 characters, one full line. Byte 58 starts a second line, and
    // the given line end also follows the last line. Without a line end the text is not broken at
    // all.
    const std::string line(76, 'A');
    EXPECT_EQ(Base64Encode(std::string(57, '\0'), "\n"), line + "\n");
    EXPECT_EQ(Base64Encode(std::string(58, '\0'), "\r\n"), line + "\r\nAA==\r\n");
    EXPECT_EQ(Base64Encode(std::string(58, '\0')), line + "AA==");
}

TEST(MailText, CharsetOfTheLocale)
{
    {
        kvtest::cScopedLocale c("C");
        EXPECT_EQ(MailCharsetName(), "US-ASCII");
    }
    for (const auto& [locale, name] : {std::pair{"en_US.UTF-8", "UTF-8"}, std::pair{"en_US.ISO-8859-1", "ISO-8859-1"},
                                       std::pair{"zh_CN.GBK", "GBK"}}) {
        // A locale that is not installed is passed over, so the others are still checked.
        if (!kvtest::HaveLocale(locale))
            continue;
        kvtest::cScopedLocale l(locale);
        EXPECT_EQ(MailCharsetName(), name) << locale;
    }
}
