// kvrsrcgen: turns a resource description into the C source of a program's
// "kvrsrc" section (the block format of platform/win32resource.h).
//
//   kvrsrcgen DESCRIPTION OUTPUT.c [-I DIR]...
//
// The description is text (UTF-8), one resource a line; "#" starts a comment,
// words are separated by blanks, and a double-quoted string may hold \\, \",
// \n, \r, \t and \xHH (a character by its code). File names are taken as
// they stand when absolute, else looked up beside the description and then
// in each -I directory.
//
//   include FILE                   the lines of another description
//   language N                     language of the lines below (default 1033)
//   string ID "text"               a string (gathered into RT_STRING blocks)
//   bitmap ID FILE                 a .bmp file (RT_BITMAP: the file less its
//                                  14-byte file header)
//   icon ID FILE                   a .ico file: each image an RT_ICON, the
//                                  group an RT_GROUP_ICON of that id
//   raw TYPE ID LANGUAGE FILE      a file's bytes as they stand
//   hex TYPE ID LANGUAGE "HEX"     bytes written in hexadecimal (blanks allowed)
//   version file A.B.C.D           the fixed file version
//   version product A.B.C.D        the fixed product version
//   version string NAME "text"     a text of the version information
// With any version line, RT_VERSION 1 is made (VS_VERSIONINFO with one
// string table for the language and code page 1200).
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using tBytes = std::vector<uint8_t>;

// Prints the place and the reason, then ends the program with code 1. As it never returns, callers
// need no error path of their own, and a function such as ReadFile can end with it instead of a
// return.
[[noreturn]] void Fail(const std::string& where, const std::string& what)
{
    std::fprintf(stderr, "kvrsrcgen: %s: %s\n", where.c_str(), what.c_str());
    std::exit(1);
}

// Appends the low 16 bits of v, low byte first, whatever the byte order of the machine: 0x0409
// becomes 09 04. Higher bits are dropped, which Put32 avoids by splitting its value in two.
void Put16(tBytes& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(tBytes& b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
// Overwrites two bytes already in b, for a length known only once the rest is written. The caller
// makes sure that at + 1 is inside b.
void Set16(tBytes& b, size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Little-endian reads without a bounds check: the caller compares the size of b with the offsets
// first, as AddIcons does.
uint32_t Get16(const tBytes& b, size_t at) { return b[at] | (b[at + 1] << 8); }
uint32_t Get32(const tBytes& b, size_t at) { return Get16(b, at) | (Get16(b, at + 2) << 16); }
// Pads with zeros up to the next multiple of to, counted from the start of b: 38 bytes become 40
// for to = 4, and 40 stay 40.
void Align(tBytes& b, size_t to)
{
    while (b.size() % to)
        b.push_back(0);
}

// UTF-8 to UTF-16 units.
std::u16string Utf16(const std::string& s, const std::string& where)
{
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        uint32_t c = static_cast<uint8_t>(s[i]);
        // The lead byte tells how many continuation bytes follow: 0xC3 >> 5 is 6, so one follows.
        // A stray continuation byte such as 0x80 fits no pattern and gives -1.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0)
            Fail(where, "text is not UTF-8");
        // Keeps only the payload bits of the lead byte: five, four or three of them for one, two
        // or three further bytes. 0xC3 leaves 3, and with a next byte of 0xA9 the loop below makes
        // (3 << 6) | 0x29 = 0xE9.
        if (extra)
            c &= 0x3F >> extra;
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= s.size() || (static_cast<uint8_t>(s[i + k]) >> 6) != 2)
                Fail(where, "text is not UTF-8");
            c = (c << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
        }
        i += static_cast<size_t>(extra) + 1;
        // Characters above 0xFFFF take two units, a surrogate pair. For 0x1F600 the remainder is
        // 0xF600, which gives 0xD83D and 0xDE00. The length of the result therefore counts units,
        // not characters, and that is the count the string blocks and version texts store.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

// The words of one line; quoted words keep their escapes decoded.
std::vector<std::string> Words(const std::string& line, const std::string& where)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
        } else if (line[i] == '#') {
            // A comment ends the line here. Inside a quoted string the branch below takes the # as
            // text.
            break;
        } else if (line[i] == '"') {
            std::string w;
            // The loop leaves i on the closing quote, and the step after it moves past. The word
            // is added even when it is empty, so that "" still counts as a word where TakeLine
            // checks how many there are.
            for (++i;; ++i) {
                if (i >= line.size())
                    Fail(where, "unterminated string");
                char c = line[i];
                if (c == '"')
                    break;
                if (c != '\\') {
                    w += c;
                    continue;
                }
                if (++i >= line.size())
                    Fail(where, "unterminated string");
                switch (line[i]) {
                case 'n': w += '\n'; break;
                case 'r': w += '\r'; break;
                case 't': w += '\t'; break;
                case '\\': w += '\\'; break;
                case '"': w += '"'; break;
                case 'x': {
                    unsigned v = 0;
                    int digits = 0;
                    // The digits are read ahead with i + 1, so that i ends on the last digit and
                    // the loop's own ++i goes on to the character after it. The cast matters
                    // because isxdigit is undefined for negative char values.
                    while (digits < 4 && i + 1 < line.size()
                           && std::isxdigit(static_cast<unsigned char>(line[i + 1]))) {
                        v = v * 16 + static_cast<unsigned>(std::stoi(std::string(1, line[++i]), nullptr, 16));
                        ++digits;
                    }
                    if (!digits)
                        Fail(where, "\\x without digits");
                    // As UTF-8, so that the string converts like the rest.
                    if (v < 0x80) {
                        // The code becomes one, two or three bytes of UTF-8: \x41 is the single
                        // byte 0x41, while \xE9 becomes 0xC3 0xA9, which Utf16 later turns back
                        // into the unit 0xE9.
                        w += static_cast<char>(v);
                    } else if (v < 0x800) {
                        w += static_cast<char>(0xC0 | (v >> 6));
                        w += static_cast<char>(0x80 | (v & 0x3F));
                    } else {
                        w += static_cast<char>(0xE0 | (v >> 12));
                        w += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
                        w += static_cast<char>(0x80 | (v & 0x3F));
                    }
                    break;
                }
                default: Fail(where, std::string("unknown escape \\") + line[i]);
                }
            }
            ++i;
            words.push_back(w);
        } else {
            // A bare word runs to the next blank or #, so a # directly after it starts a comment.
            // Backslashes have no special meaning here.
            size_t j = line.find_first_of(" \t\r#", i);
            words.push_back(line.substr(i, j == std::string::npos ? std::string::npos : j - i));
            i = j == std::string::npos ? line.size() : j;
        }
    }
    return words;
}

// The whole word must be a number. Base 0 takes decimal, 0x for hexadecimal and a leading 0 for
// octal, so 0x10 is 16 and 010 is 8. The default limit suits the 16-bit ids, languages and version
// parts, which are later packed into 16-bit fields.
uint32_t Number(const std::string& s, const std::string& where, uint32_t max = 0xFFFF)
{
    char* end = nullptr;
    unsigned long v = std::strtoul(s.c_str(), &end, 0);
    if (s.empty() || *end || v > max)
        Fail(where, "not a number up to " + std::to_string(max) + ": " + s);
    return static_cast<uint32_t>(v);
}

// What the version lines have given so far. Parts that no line sets stay zero, and any tells Make
// whether to build the resource at all.
struct cVersion {
    bool any = false;
    uint32_t file[4] = {};
    uint32_t product[4] = {};
    std::vector<std::pair<std::u16string, std::u16string>> strings;
};

void ParseQuad(const std::string& s, uint32_t out[4], const std::string& where)
{
    std::stringstream in(s);
    std::string part;
    for (int i = 0; i < 4; ++i) {
        // Fewer than four parts end the stream early and fail here. An empty part, as in 1..2.3,
        // is read as an empty string and refused by Number.
        if (!std::getline(in, part, '.'))
            Fail(where, "a version is four numbers A.B.C.D");
        out[i] = Number(part, where);
    }
}

// One VS_VERSIONINFO node: key, value and children.
tBytes Node(const std::u16string& key, const tBytes& value, uint32_t valueLength, uint32_t type,
            const std::vector<tBytes>& children)
{
    tBytes b;
    // A placeholder for the length of the whole node, filled in at the end when the children are
    // in.
    Put16(b, 0);
    // The unit depends on the type: for text (type 1) VersionInfo passes the count of UTF-16 units
    // with the closing zero, for binary data (type 0) the count of bytes.
    Put16(b, valueLength);
    Put16(b, type);
    for (char16_t c : key)
        Put16(b, c);
    Put16(b, 0);
    // The value begins on a 4-byte boundary. For VS_VERSION_INFO, 6 bytes of header and 16 units
    // of key with its zero make 38, so the value starts at 40. Padding is counted from the node's
    // own start, which holds in the finished tree because each child is itself placed on a
    // multiple of 4.
    Align(b, 4);
    b.insert(b.end(), value.begin(), value.end());
    for (const tBytes& c : children) {
        Align(b, 4);
        b.insert(b.end(), c.begin(), c.end());
    }
    // The length covers the padding between children but not the padding after this node, which
    // the parent adds before the next child.
    Set16(b, 0, static_cast<uint32_t>(b.size()));
    return b;
}

tBytes VersionInfo(const cVersion& v, uint32_t language)
{
    tBytes fixed;
    for (uint32_t x : {0xFEEF04BDu, 0x00010000u, (v.file[0] << 16) | v.file[1], (v.file[2] << 16) | v.file[3],
                       (v.product[0] << 16) | v.product[1], (v.product[2] << 16) | v.product[3], 0x3Fu, 0u,
                       0x00040004u /* NT, 32-bit Windows */, 1u /* an application */, 0u, 0u, 0u})
        Put32(fixed, x);
    std::vector<tBytes> strings;
    for (const auto& [name, text] : v.strings) {
        tBytes value;
        for (char16_t c : text)
            Put16(value, c);
        Put16(value, 0);
        strings.push_back(Node(name, value, static_cast<uint32_t>(text.size() + 1), 1, {}));
    }
    char table[16];
    // The table's key is the language and the code page, four hexadecimal digits each: 1033 gives
    // 040904B0, as 1200 is 0x04B0. The language is at most 0xFFFF, so there are exactly 8
    // characters to copy below.
    std::snprintf(table, sizeof table, "%04X04B0", language);
    std::u16string tableKey(table, table + 8);
    tBytes stringFileInfo = Node(u"StringFileInfo", {}, 0, 1, {Node(tableKey, {}, 0, 1, strings)});
    tBytes translation;
    // The same language and code page again as two 16-bit numbers. Readers use this pair to find
    // the string table, so it must agree with the table's key.
    Put16(translation, language);
    Put16(translation, 1200);
    tBytes varFileInfo = Node(u"VarFileInfo", {}, 0, 1, {Node(u"Translation", translation, 4, 0, {})});
    return Node(u"VS_VERSION_INFO", fixed, static_cast<uint32_t>(fixed.size()), 0, {stringFileInfo, varFileInfo});
}

// The bytes written in hexadecimal, blanks allowed between the digits.
tBytes HexBytes(const std::string& text, const std::string& where)
{
    tBytes data;
    // The digits are gathered before they are paired, so blanks may stand anywhere: "41 42" and "4
    // 142" both give the bytes 0x41 0x42. An empty text gives no bytes.
    std::string digits;
    for (char c : text) {
        if (c == ' ' || c == '\t')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            Fail(where, "not hexadecimal");
        digits += c;
    }
    if (digits.size() % 2)
        Fail(where, "an odd number of hexadecimal digits");
    for (size_t i = 0; i < digits.size(); i += 2)
        data.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return data;
}

using tResources = std::map<std::tuple<uint32_t, uint32_t, uint32_t>, tBytes>; // (type, id, language)

// The resources of one description, gathered line by line.
class cGenerator {
public:
    cGenerator(std::string description, std::vector<std::string> dirs)
        : mDescription(std::move(description)), mDirs(std::move(dirs))
    {
    }

    // Reads the description (and what it includes) and makes every resource.
    const tResources& Make()
    {
        // All lines are gathered before the first is taken, so an included file acts as if its
        // text stood in place of the include. Call Make once only: the lines stay in mLines, and
        // another call would take them again.
        ReadLines(mDescription, mDescription, 0);
        for (const auto& [where, line] : mLines)
            TakeLine(where, line);
        // These steps wait for the last line. A string block can collect its strings from anywhere
        // in the description, and AddIcons must see the ids that raw and hex lines have already
        // used for RT_ICON.
        AddStringBlocks();
        AddIcons();
        if (mVersion.any)
            Add(16, 1, mVersionLanguage, VersionInfo(mVersion, mVersionLanguage), mDescription);
        return mResources;
    }

private:
    tBytes ReadFile(const std::string& name, const std::string& where) const
    {
        std::vector<std::string> candidates;
        // An absolute name is tried alone. Any other is tried in each directory in order, and the
        // first file that opens wins, so the description's own directory, which main puts first,
        // comes before the -I ones.
        if (!name.empty() && name[0] == '/')
            candidates.push_back(name);
        else
            for (const std::string& d : mDirs)
                candidates.push_back(d + "/" + name);
        for (const std::string& c : candidates) {
            std::ifstream in(c, std::ios::binary);
            if (in)
                return tBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        Fail(where, "cannot read " + name);
    }

    // The description's lines, included files in their place.
    void ReadLines(const std::string& name, const std::string& from, int depth)
    {
        // The limit also stops a file that includes itself, directly or through others.
        if (depth > 8)
            Fail(from, "includes nested too deep");
        std::string text;
        // The main description is opened by its name as given on the command line. Only included
        // files go through the directory search, and that search begins beside the main
        // description, not beside the file that includes them.
        if (depth == 0) {
            std::ifstream in(name);
            if (!in)
                Fail(name, "cannot be read");
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else {
            tBytes bytes = ReadFile(name, from);
            text.assign(bytes.begin(), bytes.end());
        }
        std::istringstream in(text);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            // The place, as name:line, is kept with each line, so that messages given much later
            // still point into the right file.
            std::string where = name + ":" + std::to_string(number);
            std::vector<std::string> w = Words(line, where);
            // Only an include with exactly one name is followed. Any other form is stored like the
            // rest and refused by TakeLine as an incomplete line.
            if (w.size() == 2 && w[0] == "include")
                ReadLines(w[1], where, depth + 1);
            else
                mLines.emplace_back(where, line);
        }
    }

    void Add(uint32_t type, uint32_t id, uint32_t lang, tBytes data, const std::string& where)
    {
        // emplace leaves an existing entry as it is and reports false, so a repeated type, id and
        // language stops the run instead of replacing the first data.
        if (!mResources.emplace(std::make_tuple(type, id, lang), std::move(data)).second)
            Fail(where, "resource defined twice");
    }

    // One line of the description.
    void TakeLine(const std::string& where, const std::string& line)
    {
        std::vector<std::string> w = Words(line, where);
        if (w.empty())
            return;
        const std::string& kind = w[0];
        if (kind == "language" && w.size() == 2) {
            // Holds for the lines that follow, also across the end of an included file, because by
            // now the lines form one list.
            mLanguage = Number(w[1], where);
        } else if (kind == "string" && w.size() == 3) {
            uint32_t id = Number(w[1], where);
            // Windows keeps strings in blocks of 16, numbered from 1: id 100 goes to block (100 >>
            // 4) + 1 = 7, at place 100 & 15 = 4. The language is part of the key, so the same id
            // may occur once in each language.
            auto& block = mStringBlocks[{(id >> 4) + 1, mLanguage}];
            if (!block.emplace(id & 15, Utf16(w[2], where)).second)
                Fail(where, "string defined twice");
        } else if (kind == "bitmap" && w.size() == 3) {
            tBytes file = ReadFile(w[2], where);
            // The least size is the 14-byte file header and a 40-byte BITMAPINFOHEADER. The check
            // also makes the two reads of the signature and the cut at 14 valid.
            if (file.size() < 14 + 40 || file[0] != 'B' || file[1] != 'M')
                Fail(where, w[2] + " is not a bitmap file");
            Add(2, Number(w[1], where), mLanguage, tBytes(file.begin() + 14, file.end()), where);
        } else if (kind == "icon" && w.size() == 3) {
            // Only noted here, with its language and place. The file is read in AddIcons, once the
            // ids of the other resources are known.
            mIcons.emplace_back(Number(w[1], where), mLanguage, w[2], where);
        } else if (kind == "raw" && w.size() == 5) {
            Add(Number(w[1], where), Number(w[2], where), Number(w[3], where), ReadFile(w[4], where), where);
        } else if (kind == "hex" && w.size() == 5) {
            Add(Number(w[1], where), Number(w[2], where), Number(w[3], where), HexBytes(w[4], where), where);
        } else if (kind == "version" && w.size() >= 3) {
            TakeVersionLine(w, where);
        } else {
            Fail(where, "unknown or incomplete line: " + line);
        }
    }

    void TakeVersionLine(const std::vector<std::string>& w, const std::string& where)
    {
        mVersion.any = true;
        // There is one version resource for the whole description, so the language in force at the
        // last version line decides for all its texts.
        mVersionLanguage = mLanguage;
        if (w[1] == "file" && w.size() == 3)
            ParseQuad(w[2], mVersion.file, where);
        else if (w[1] == "product" && w.size() == 3)
            ParseQuad(w[2], mVersion.product, where);
        else if (w[1] == "string" && w.size() == 4)
            mVersion.strings.emplace_back(Utf16(w[2], where), Utf16(w[3], where));
        else
            Fail(where, "version file|product A.B.C.D, or version string NAME \"text\"");
    }

    // The strings gathered into blocks of 16, each an RT_STRING.
    void AddStringBlocks()
    {
        for (auto& [key, strings] : mStringBlocks) {
            tBytes block;
            // All 16 places are written, an unused one as a length of 0, since a reader finds a
            // string by stepping over the lengths before it. The texts have no closing zero.
            for (uint32_t i = 0; i < 16; ++i) {
                auto it = strings.find(i);
                std::u16string text = it == strings.end() ? u"" : it->second;
                Put16(block, static_cast<uint32_t>(text.size()));
                for (char16_t c : text)
                    Put16(block, c);
            }
            Add(6, key.first, key.second, block, mDescription);
        }
    }

    // Each icon file's images (RT_ICON, numbered from 1 where free) and its
    // group (RT_GROUP_ICON).
    void AddIcons()
    {
        // Runs on from one icon file to the next: if the first has three images, they are 1 to 3,
        // and the second starts at 4 unless that id is taken.
        uint32_t nextImage = 1;
        for (const auto& [id, lang, name, where] : mIcons) {
            tBytes file = ReadFile(name, where);
            if (file.size() < 6 || Get16(file, 0) != 0 || Get16(file, 2) != 1)
                Fail(where, name + " is not an icon file");
            uint32_t count = Get16(file, 4);
            // An .ico file has a 6-byte header and then 16 bytes for each image. This check covers
            // the reads of all those entries in the loop below.
            if (file.size() < 6 + 16 * count)
                Fail(where, name + " is truncated");
            tBytes group;
            Put16(group, 0);
            Put16(group, 1);
            Put16(group, count);
            for (uint32_t i = 0; i < count; ++i) {
                size_t e = 6 + 16 * i;
                uint32_t size = Get32(file, e + 8);
                uint32_t offset = Get32(file, e + 12);
                // Compared by subtraction, as offset + size could wrap around in 32 bits and pass.
                // The first test makes sure that the difference is not negative.
                if (offset > file.size() || size > file.size() - offset)
                    Fail(where, name + " is truncated");
                // Skips ids that a raw or hex line has given to an RT_ICON in this language, which
                // Add would otherwise refuse as a duplicate.
                while (mResources.count({3, nextImage, lang}))
                    ++nextImage;
                uint32_t image = nextImage++;
                Add(3, image, lang, tBytes(file.begin() + offset, file.begin() + offset + size), where);
                // A group entry is the file's entry with its last field changed: the first 12
                // bytes are the same, but the 4-byte file offset gives way to the 2-byte id of the
                // RT_ICON, making 14 bytes instead of 16.
                group.insert(group.end(), file.begin() + e, file.begin() + e + 12);
                Put16(group, image);
            }
            Add(14, id, lang, group, where);
        }
    }

    std::string mDescription;
    std::vector<std::string> mDirs;
    std::vector<std::pair<std::string, std::string>> mLines; // where, text
    tResources mResources;
    // Inner key: the string's place in its block, 0 to 15.
    std::map<std::pair<uint32_t, uint32_t>, std::map<uint32_t, std::u16string>> mStringBlocks; // (block, language)
    std::vector<std::tuple<uint32_t, uint32_t, std::string, std::string>> mIcons; // id, language, file, where
    cVersion mVersion;
    uint32_t mVersionLanguage = 1033;
    uint32_t mLanguage = 1033;
};

// The block: header, entries, data on 8-byte boundaries.
tBytes Block(const tResources& resources)
{
    tBytes block;
    block.insert(block.end(), {'K', 'V', 'R', 'S'});
    Put32(block, 1);
    Put32(block, static_cast<uint32_t>(resources.size()));
    // Holds the place of the block's total size, set at the end of the function.
    Put32(block, 0);
    size_t entries = block.size();
    // Room for all entries, 20 bytes each, is made before any data, so the first data offset is
    // final. With one resource, the entries end at 16 + 20 = 36 and the data starts at 40.
    block.resize(entries + 20 * resources.size());
    Align(block, 8);
    size_t index = 0;
    // The map yields its resources sorted by type, id and language, so the entries are in that
    // order, however the description orders its lines.
    for (const auto& [key, data] : resources) {
        tBytes entry;
        Put32(entry, std::get<0>(key));
        Put32(entry, std::get<1>(key));
        Put32(entry, std::get<2>(key));
        // The offset counts from the start of the block. It must be taken before this resource's
        // data is appended, and after the padding that follows the one before.
        Put32(entry, static_cast<uint32_t>(block.size()));
        Put32(entry, static_cast<uint32_t>(data.size()));
        std::copy(entry.begin(), entry.end(), block.begin() + static_cast<long>(entries + 20 * index++));
        block.insert(block.end(), data.begin(), data.end());
        Align(block, 8);
    }
    // The total size, low byte first, goes into bytes 12 to 15 of the header, with the last
    // padding included.
    for (int i = 0; i < 4; ++i)
        block[12 + i] = static_cast<uint8_t>(block.size() >> (8 * i));
    return block;
}

// The C source of the block, written beside output and renamed over it.
void WriteSource(const tBytes& block, const std::string& description, const std::string& output)
{
    // A failure before the rename leaves an earlier output file as it was. The temporary file is
    // in the same directory because rename does not work across file systems.
    std::string tmp = output + ".tmp";
    FILE* out = std::fopen(tmp.c_str(), "w");
    if (!out)
        Fail(output, "cannot be written");
    std::fprintf(out, "/* Made by kvrsrcgen from %s. */\n", description.c_str());
    // Nothing in the source refers to the array by name: used stops the compiler from dropping it,
    // and retain stops the linker from discarding the section when it collects unused ones.
    std::fprintf(out, "__attribute__((section(\"kvrsrc\"), used, retain, aligned(8)))\n");
    std::fprintf(out, "const unsigned char kvrsrc_block[%zu] = {\n", block.size());
    for (size_t i = 0; i < block.size(); ++i)
        std::fprintf(out, "%u,%s", block[i], i % 24 == 23 ? "\n" : "");
    std::fprintf(out, "\n};\n");
    // fclose writes out what is still buffered, so it can be the first to report a full disk. It
    // comes before the rename, which is then not done.
    if (std::fclose(out) != 0 || std::rename(tmp.c_str(), output.c_str()) != 0)
        Fail(output, "cannot be written");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: kvrsrcgen DESCRIPTION OUTPUT.c [-I DIR]...\n");
        return 2;
    }
    std::string description = argv[1];
    std::string output = argv[2];
    std::vector<std::string> dirs;
    size_t slash = description.rfind('/');
    // Without a slash the directory is ".". For a file directly under the root it is the empty
    // string, which still works because ReadFile puts a slash before the name.
    dirs.push_back(slash == std::string::npos ? "." : description.substr(0, slash));
    for (int i = 3; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) != "-I")
            Fail("command line", std::string("unknown option ") + argv[i]);
        dirs.push_back(argv[i + 1]);
    }
    cGenerator generator(description, std::move(dirs));
    WriteSource(Block(generator.Make()), description, output);
    return 0;
}
