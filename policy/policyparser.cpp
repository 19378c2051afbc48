#include "policy/policyparser.h"
#include "core/coreerrors.h"
#include "core/ntmbs.h"
#include "fco/fcospeclist.h"
#include "policy/parsererrors.h"
#include "policy/parserhelper.h"
#include "policy/parserpackage.h"
#include "policy/policyscanner.h"

#include <climits>
#include <cwchar>
#include <istream>
#include <new>
#include <sstream>
#include <stdexcept>

namespace {

constexpr int kParserDepth = 150;
constexpr int kTokenBufferSize = 1024;

// Whether the scanner reads the byte, inside a character of several bytes,
// as part of a string whatever stands around it.
bool IsInertByte(unsigned char byte)
{
    if (byte >= 0x80)
        return true;
    switch (byte) {
    case '\t': case '\n': case '\r': case ' ': case '!': case '"': case '#': case '$': case '(':
    case ')': case ',': case ';': case '=': case '>': case '{': case '|': case '}': case '\\':
        return false;
    default:
        return byte >= 0x20;
    }
}

void AppendHexEscape(std::string& out, unsigned char byte)
{
    static const char kDigits[] = "0123456789abcdef";
    out += "\\x";
    if (byte >= 0x10)
        out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0xF]);
}

} // namespace

std::string NormalizePolicyText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    std::mbstate_t state{};
    const size_t maxLength = MB_CUR_MAX;
    // Which bytes are whole characters on their own, asked once per byte
    // value from the initial shift state.
    bool single[256];
    for (int b = 0; b < 256; ++b) {
        std::mbstate_t fresh{};
        const char c = static_cast<char>(b);
        single[b] = b != 0 && std::mbrlen(&c, 1, &fresh) == 1;
    }
    size_t i = 0;
    int line = 1;
    while (i < text.size()) {
        if (single[static_cast<unsigned char>(text[i])] && std::mbsinit(&state)) {
            if (text[i] == '\n')
                ++line;
            out.push_back(text[i++]);
            continue;
        }
        const size_t available = std::min(maxLength, text.size() - i);
        const size_t length = std::mbrlen(text.data() + i, available, &state);
        const auto byte = static_cast<unsigned char>(text[i]);
        if (length == 0)
            break;
        if (length == 1) {
            out.push_back(text[i]);
            ++i;
            continue;
        }
        if (length == static_cast<size_t>(-1) || length == static_cast<size_t>(-2)) {
            state = std::mbstate_t{};
            if (byte < 0x80)
                throw eParserBadCharacter(NarrowToWide(std::string(1, text[i])), line);
            // Kept as it is: a string that holds it fails to convert, where
            // an escape would have put a backslash (a delimiter) into a name.
            out.push_back(text[i]);
            ++i;
            continue;
        }
        bool inert = true;
        for (size_t k = 0; k < length; ++k)
            inert = inert && IsInertByte(static_cast<unsigned char>(text[i + k]));
        if (inert)
            out.append(text, i, length);
        else
            for (size_t k = 0; k < length; ++k)
                AppendHexEscape(out, static_cast<unsigned char>(text[i + k]));
        i += length;
    }
    return out;
}

cPolicyParser::cPolicyParser(std::istream& in) : mIn(in), mParser(kParserDepth) { cParserPackage::GetInstance(); }

cPolicyParser::~cPolicyParser() = default;

std::string cPolicyParser::ReadPolicyText() { return ReadPolicyText(mIn); }

std::string cPolicyParser::ReadPolicyText(std::istream& in)
{
    std::string text;
    try {
        char chunk[4096];
        for (;;) {
            in.read(chunk, sizeof chunk);
            text.append(chunk, static_cast<size_t>(in.gcount()));
            if (in.bad())
                throw eParserBadCharacter(TSTRING(), 0);
            if (in.eof())
                break;
            if (in.fail())
                throw eParserBadCharacter(TSTRING(), 0);
        }
    } catch (const std::bad_alloc&) {
        throw eParserBadCharacter(TSTRING(), 0);
    } catch (const std::length_error&) {
        throw eParserBadCharacter(TSTRING(), 0);
    }
    return NormalizePolicyText(text);
}

void cPolicyParser::Parse()
{
    std::istringstream text(ReadPolicyText());
    kv_yy_scan scanner(kTokenBufferSize, text);
    try {
        if (mParser.Parse(&scanner) != 0)
            throw eParseFailed(TSTRING(), eParserHelper::CURRENT_LINE);
    } catch (eCharacterEncoding& e) {
        // A string of the text that is no text of the locale: named by the
        // line it stands on, as every other policy error is.
        e.SetMsg(e.GetMsg() + u"\n" + eParserHelper::FormatMessage(TSTRING(), eParserHelper::CURRENT_LINE));
        throw;
    }
}

void cPolicyParser::Execute(std::vector<cGenreSpecListPair>& out, cErrorBucket* bucket)
{
    cParserHelper::Init(bucket);
    Parse();
    cParserHelper::Finish(&out);
}

void cPolicyParser::Check(cErrorBucket* bucket)
{
    cParserHelper::Init(bucket);
    cParserHelper::SetSyntaxCheck(true);
    Parse();
    cParserHelper::Finish(nullptr);
}
