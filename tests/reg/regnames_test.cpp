/*
 * Checks how registry names turn into text and back. Policy texts become a name through
 * MakeFCOName, the translator renders it for display, and the quoted text is parsed again and must
 * equal the name it came from; the stored body makes the same round trip. Other tests take the
 * string helpers alone: escaping, hive lookup, splitting a full name into hive, subkey and value,
 * and the words a policy may use. Most cases are table rows run through one loop, and some failing
 * inputs are also checked for what they leave in the output arguments.
 */
#include "core/coreerrors.h"
#include "fco/fcopropvector.h"
#include "reg/regerrors.h"
#include "reg/regnames.h"
#include "reg/regpackage.h"
#include "reg/regparserutil.h"
#include "reg/regutil.h"
#include "tests/reg/regtest.h"

#include <list>

using namespace kvtest;
using namespace std::string_literals;

namespace {

class RegNamesTest : public testing::Test {
protected:
    void SetUp() override { UseRegGenre(); }
};

// Three characters are special: a percent sign is doubled, a plus becomes %@, and a backslash
// becomes %/ only in EscapeName, because in a path it separates the components.
TEST_F(RegNamesTest, EscapingOfNamesAndPaths)
{
    const struct {
        std::u16string text, name, path;
    } rows[] = {
        {u"a+b", u"a%@b", u"a%@b"},
        {u"50%", u"50%%", u"50%%"},
        {u"+%", u"%@%%", u"%@%%"},
        {u"", u"", u""},
        {u"a\\b", u"a%/b", u"a\\b"},
        {u"%/", u"%%/", u"%%/"},
    };
    // For "a\b" the name form is a%/b while the path form keeps its backslash, and both go back to
    // the same text. The row "%/" looks like an escape already: doubling its percent sign keeps
    // Unescape from reading a backslash there.
    for (const auto& row : rows) {
        std::u16string name = row.text, path = row.text;
        cRegNameEscaper::EscapeName(name);
        cRegNameEscaper::EscapePath(path);
        EXPECT_EQ(name, row.name) << Narrow(row.text);
        EXPECT_EQ(path, row.path) << Narrow(row.text);
        cRegNameEscaper::Unescape(name);
        cRegNameEscaper::Unescape(path);
        EXPECT_EQ(name, row.text);
        EXPECT_EQ(path, row.text);
    }
    // Malformed places give one zero character each.
    for (auto [text, plain] :
         {std::pair{u"a%x"s, u"a\0"s}, std::pair{u"ab%"s, u"ab\0"s}, std::pair{u"a+b"s, u"a\0b"s}}) {
        // "a%x" shrinks to two characters because the percent sign and the x are replaced
        // together, and a bare plus counts as malformed too. The s suffix keeps the zero in the
        // expected string, where a plain pointer would end the text at it.
        cRegNameEscaper::Unescape(text);
        EXPECT_EQ(text, plain);
    }
}

// The text "|" divides the key from the value name, and the value becomes the last component with
// a plus in front. Without it the texts are simply joined: "HKEY_LOCAL_MACHINE\" and "SOFTWARE\C++
// 100%" give one key of three components.
TEST_F(RegNamesTest, PolicyTextsMakeNamesThatDisplayAndParseBack)
{
    const cRegNameTranslator& translator = cRegNameTranslator::GetInstance();
    const struct {
        std::list<TSTRING> texts;
        // An empty value name still counts: HKEY_USERS, .DEFAULT and a lone plus make 3. A "|"
        // with no text after it adds nothing, so that name stays the bare hive with 1 component.
        int components;
        // The stored, escaped form. A key's own plus is written %@, so a leading plus can mark a
        // value.
        std::u16string last;
        std::u16string quoted;
        std::u16string plain;
    } rows[] = {
        {{u"HKEY_LOCAL_MACHINE\\Software\\Example", u"|", u"Version"}, 4, u"+Version",
         u"\"HKEY_LOCAL_MACHINE\\\\Software\\\\Example\"|\"Version\"",
         u"HKEY_LOCAL_MACHINE\\Software\\Example|Version"},
        {{u"HKEY_LOCAL_MACHINE\\Software\\Example", u"|", u"A+B"}, 4, u"+A%@B",
         u"\"HKEY_LOCAL_MACHINE\\\\Software\\\\Example\"|\"A+B\"", u"HKEY_LOCAL_MACHINE\\Software\\Example|A+B"},
        {{u"HKEY_USERS\\.DEFAULT", u"|", u""}, 3, u"+", u"\"HKEY_USERS\\\\.DEFAULT\"|\"\"", u"HKEY_USERS\\.DEFAULT|"},
        {{u"HKEY_CURRENT_USER\\Key", u"|", u"dir\\file"}, 3, u"+dir%/file",
         u"\"HKEY_CURRENT_USER\\\\Key\"|\"dir\\\\file\"", u"HKEY_CURRENT_USER\\Key|dir\\file"},
        {{u"HKEY_LOCAL_MACHINE\\", u"SOFTWARE\\C++ 100%"}, 3, u"C%@%@ 100%%",
         u"\"HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\C++ 100%\"", u"HKEY_LOCAL_MACHINE\\SOFTWARE\\C++ 100%"},
        {{u"HKEY_USERS", u"|"}, 1, u"HKEY_USERS", u"\"HKEY_USERS\\\\\"", u"HKEY_USERS\\"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Narrow(row.plain));
        cFCOName name(&cRegNameInfo::GetInstance());
        cRegParserUtil().MakeFCOName(row.texts, name);
        EXPECT_EQ(name.GetSize(), row.components);
        EXPECT_EQ(TSTRING(name.GetShortName()), row.last);
        // The quoted form doubles each backslash and puts key and value in quotes of their own; it
        // is the one parsed back below.
        EXPECT_EQ(translator.ToStringDisplay(name, true), row.quoted);
        EXPECT_EQ(translator.ToStringDisplay(name, false), row.plain);
        EXPECT_EQ(translator.ToStringAPI(name), name.AsString());

        cFCOName parsed(&cRegNameInfo::GetInstance());
        ASSERT_TRUE(translator.DisplayStringToFCOName(row.quoted, parsed));
        EXPECT_EQ(parsed.GetRelationship(name), cFCOName::REL_EQUAL);

        // The name's record is its text, split again when read: every
        // component comes back.
        cFCOName read(&cRegNameInfo::GetInstance());
        ReadBody(read, WriteBody(name), 1);
        EXPECT_EQ(read.GetSize(), name.GetSize());
        EXPECT_EQ(TSTRING(read.GetShortName()), row.last);
    }
}

TEST_F(RegNamesTest, DisplayTextsThatDoNotParse)
{
    const cRegNameTranslator& translator = cRegNameTranslator::GetInstance();
    cFCOName name(u"HKEY_USERS\\kept", &cRegNameInfo::GetInstance());
    // In turn: empty text, no quotes, no closing quote, a plus where "|" belongs, and a lone
    // quote.
    for (const TSTRING& text : {u""s, u"HKEY_USERS\\x"s, u"\"HKEY_USERS\\x"s, u"\"HKEY_USERS\"+\"x\""s, u"\""s}) {
        EXPECT_FALSE(translator.DisplayStringToFCOName(text, name)) << Narrow(text);
        // The same name goes through all the rows, so a failed parse that changed it even in part
        // would show here.
        EXPECT_EQ(name.AsString(), u"HKEY_USERS\\kept");
    }
    // An escaped quote stays in the key's text.
    ASSERT_TRUE(translator.DisplayStringToFCOName(u"\"HKEY_USERS\\\\say \\\"hi\\\"\"", name));
    // The doubled backslash became one separator and each escaped quote a plain one, which leaves
    // two components.
    EXPECT_EQ(TSTRING(name.GetShortName()), u"say \"hi\"");
    EXPECT_EQ(name.GetSize(), 2);
}

TEST_F(RegNamesTest, HivesAndSplitNames)
{
    const struct {
        const char16_t* text;
        HKEY key;
    } hives[] = {
        {u"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},   {u"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {u"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {u"HKEY_USERS", HKEY_USERS},
        {u"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG}, {u"HKEY_DYN_DATA", HKEY_DYN_DATA},
        {u"HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA},
    };
    for (const auto& h : hives) {
        HKEY key = nullptr;
        EXPECT_TRUE(cRegUtil::LookupHive(h.text, key));
        EXPECT_EQ(key, h.key);
    }
    HKEY key = nullptr;
    // The match is exact: lower case, the short form and empty text are all refused.
    for (const char16_t* wrong : {u"hkey_local_machine", u"HKLM", u""})
        EXPECT_FALSE(cRegUtil::LookupHive(wrong, key)) << Narrow(wrong);

    cCollectBucket bucket;
    TSTRING hive, subkey, value;
    for (const char16_t* text : {u"HKEY_USERS", u"HKEY_USERS\\"}) {
        ASSERT_TRUE(cRegUtil::SplitKeyName(text, key, hive, subkey, &bucket));
        EXPECT_EQ(key, HKEY_USERS);
        EXPECT_EQ(hive, u"HKEY_USERS");
        EXPECT_TRUE(subkey.empty());
    }
    ASSERT_TRUE(cRegUtil::SplitKeyName(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\C%@%@\\", key, hive, subkey, &bucket));
    EXPECT_EQ(subkey, u"SOFTWARE\\C++");
    // The component that starts with a plus is the value. The marker is dropped and the rest
    // unescaped: +a%@b%/c becomes a+b\c.
    ASSERT_TRUE(cRegUtil::SplitValueName(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\C%@%@\\+a%@b%/c", key, hive, subkey, value,
                                         &bucket));
    EXPECT_EQ(subkey, u"SOFTWARE\\C++");
    EXPECT_EQ(value, u"a+b\\c");
    EXPECT_EQ(cRegUtil::MakeDisplayName(hive, subkey, value), u"HKEY_LOCAL_MACHINE\\SOFTWARE\\C++|a+b\\c");
    // An empty value name leaves out the bar, so this text is the same for a key and for its
    // unnamed value.
    EXPECT_EQ(cRegUtil::MakeDisplayName(hive, subkey, u""), u"HKEY_LOCAL_MACHINE\\SOFTWARE\\C++");
    EXPECT_TRUE(bucket.posted.empty());

    EXPECT_FALSE(cRegUtil::SplitKeyName(u"HKLM\\SOFTWARE", key, hive, subkey, &bucket));
    EXPECT_FALSE(cRegUtil::SplitValueName(u"hkey_users\\x\\+v", key, hive, subkey, value, &bucket));
    ASSERT_EQ(bucket.posted.size(), 2u);
    EXPECT_EQ(bucket.Count<eRegUtilInvalidHive>(), 2);
    // The error carries only the hive part that was not recognised, not the whole name.
    EXPECT_EQ(bucket.posted[0].text, u"HKLM");
    EXPECT_EQ(bucket.posted[1].text, u"hkey_users");
    EXPECT_EQ(bucket.posted[0].flags & eError::NON_FATAL, static_cast<uint32_t>(eError::NON_FATAL));
    EXPECT_FALSE(cRegUtil::SplitKeyName(u"HKLM", key, hive, subkey, nullptr)); // nothing to post to
}

TEST_F(RegNamesTest, PolicyPropertyNamesAndVariables)
{
    const cRegParserUtil util;
    const struct {
        const char16_t* name;
        int index;
    } names[] = {
        {u"owner", 16},   {u"group", 17},        {u"dacl", 19},          {u"sacl", 20},         {u"classname", 7},
        {u"nsubkeys", 8}, {u"maxsubkeyname", 9}, {u"maxclassname", 10},  {u"nvalues", 11},     {u"maxvaluename", 12},
        {u"maxdatalen", 13}, {u"sdsize", 14},    {u"sdc", 15},           {u"write", 18},        {u"datatype", 1},
        {u"datalen", 2},  {u"crc32", 3},         {u"md5", 4},            {u"sha", 5},           {u"haval", 6},
    };
    // The rows cover indices 1 to 20. Index 0, the object type, is not among them; AddTypeProp
    // below adds it.
    for (const auto& n : names) {
        int index = -1;
        EXPECT_TRUE(util.MapStringToProp(n.name, index)) << Narrow(n.name);
        EXPECT_EQ(index, n.index) << Narrow(n.name);
    }
    // A value that no row uses, to show that a failed lookup leaves the output alone.
    int index = 99;
    for (const char16_t* wrong : {u"Owner", u"type", u"", u"o"})
        EXPECT_FALSE(util.MapStringToProp(wrong, index)) << Narrow(wrong);
    EXPECT_EQ(index, 99);

    const struct {
        const char16_t* name;
        int valueId;
    } variables[] = {
        {u"ReadOnly", 65}, {u"Dynamic", 66}, {u"IgnoreAll", 63}, {u"IgnoreNone", 64}, {u"HKCR", 10}, {u"HKCU", 11},
        {u"HKLM", 12},     {u"HKU", 13},     {u"HKCC", 14},      {u"HKDD", 15},       {u"HKPD", 16},
    };
    // Indices run from 0 to 10 without a gap and 11 is refused, so a caller can count up until the
    // call fails.
    for (int i = 0; i < 11; ++i) {
        TSTRING name, value;
        ASSERT_TRUE(util.GetPredefinedVariable(i, name, value));
        EXPECT_EQ(name, variables[i].name);
        EXPECT_EQ(value, RegString(variables[i].valueId));
    }
    TSTRING name, value;
    EXPECT_FALSE(util.GetPredefinedVariable(11, name, value));
    EXPECT_FALSE(util.GetPredefinedVariable(-1, name, value));

    cFCOPropVector props(32);
    util.AddTypeProp(props);
    EXPECT_TRUE(props.ContainsItem(cRegPropSet::PROP_OBJECT_TYPE));
    EXPECT_TRUE(util.IsAbsolutePath(u"anything"));
    EXPECT_FALSE(util.UsesPropLetters());
}

} // namespace
