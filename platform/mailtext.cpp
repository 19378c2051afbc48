/*
 * Checks and forms text for Internet mail, byte by byte and without locale-dependent character
 * tests. An address is split at its last "@"; the local part must be a dot-atom and the rest a
 * domain or bracketed literal, and an address without "@" is checked as a local part alone. The
 * functions keep no state between calls; only the character set name depends on the current
 * locale.
 */
#include "platform/mailtext.h"

#include <cstdint>
#include <cstring>
#include <langinfo.h>

namespace {

bool IsAtext(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // strchr also finds the string's terminating NUL, so a zero byte has to be ruled out first.
    return c != 0 && std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr;
}

// Atoms of atext separated by single dots.
bool IsDotAtom(std::string_view text)
{
    if (text.empty() || text.front() == '.' || text.back() == '.')
        return false;
    char previous = 0;
    for (char c : text) {
        if (c == '.' ? previous == '.' : !IsAtext(static_cast<unsigned char>(c)))
            return false;
        previous = c;
    }
    return true;
}

bool IsDomain(std::string_view domain)
{
    // Only the characters of a literal are checked, not that they form an address; "[]" is too
    // short and fails below as a label.
    if (domain.size() >= 3 && domain.front() == '[' && domain.back() == ']') {
        for (char c : domain.substr(1, domain.size() - 2))
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == ':'))
                return false;
        return true;
    }
    size_t start = 0;
    for (;;) {
        const size_t dot = domain.find('.', start);
        const std::string_view label = domain.substr(start, dot == std::string_view::npos ? dot : dot - start);
        // The empty label covers an empty domain as well as leading, trailing and doubled dots.
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (char c : label)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'))
                return false;
        if (dot == std::string_view::npos)
            return true;
        start = dot + 1;
    }
}

} // namespace

bool IsMailAddress(std::string_view address)
{
    if (address.empty() || address.size() > 254)
        return false;
    // With "a@b@c" the local part becomes "a@b", which fails because "@" is not atext.
    const size_t at = address.rfind('@');
    if (at == std::string_view::npos)
        return address.size() <= 64 && IsDotAtom(address);
    return at <= 64 && IsDotAtom(address.substr(0, at)) && IsDomain(address.substr(at + 1));
}

bool HasControlChars(std::string_view text)
{
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            return true;
    }
    return false;
}

std::string MailCharsetName()
{
    const char* codeset = nl_langinfo(CODESET);
    if (!codeset || !*codeset || std::strcmp(codeset, "ANSI_X3.4-1968") == 0)
        return "US-ASCII";
    // Exactly one digit may follow, so "CP1252" gives "windows-1252".
    if (std::strncmp(codeset, "CP125", 5) == 0 && codeset[5] >= '0' && codeset[5] <= '8' && !codeset[6])
        return std::string("windows-") + (codeset + 2);
    return codeset;
}

std::string Base64Encode(std::string_view bytes, std::string_view lineEnd)
{
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // 57 bytes fill one line of 76 digits.
    out.reserve(bytes.size() / 3 * 4 + 4 + (bytes.size() / 57 + 1) * lineEnd.size());
    size_t column = 0;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
        uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (n > 1)
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (n > 2)
            group |= static_cast<unsigned char>(bytes[i + 2]);
        out.push_back(kDigits[(group >> 18) & 63]);
        out.push_back(kDigits[(group >> 12) & 63]);
        out.push_back(n > 1 ? kDigits[(group >> 6) & 63] : '=');
        out.push_back(n > 2 ? kDigits[group & 63] : '=');
        column += 4;
        if (!lineEnd.empty() && column == 76) {
            out += lineEnd;
            column = 0;
        }
    }
    // Ends a partial last line; a full one already has its end, and empty input gets none.
    if (!lineEnd.empty() && column != 0)
        out += lineEnd;
    return out;
}
