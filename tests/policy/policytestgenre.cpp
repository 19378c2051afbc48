/*
 * Registers three small genres with the genre switcher and renders parsed rules as stable text
 * that a test can compare. One genre class serves all three: they differ in delimiter and case
 * flag, and the parser utility the genre creates takes its path form, predefined variables and
 * property-letter style from the delimiter alone. Specs are real cFCOSpecImpl objects, while the
 * calculator, displayer and data source factories return null, so these genres carry parsing but
 * no scanning. The machine name and notifier objects install themselves as the process-wide
 * instance and put null back when destroyed, so two of a kind must not overlap.
 */
#include "tests/policy/policytestgenre.h"
#include "core/ntmbs.h"
#include "fco/fconameinfo.h"
#include "fco/fconametranslator.h"
#include "fco/fcospec.h"
#include "fco/fcospecattr.h"
#include "fco/fcospechelper.h"
#include "fco/fcospecimpl.h"
#include "fco/kvfactory.h"
#include "fco/parsergenreutil.h"

#include <algorithm>

#include <sstream>

namespace kvtest {

namespace {

struct cPropRow {
    const TCHAR* letter;
    const TCHAR* name;
};
// A row's position is the property's index, so the order must follow the TPROP_ values. The
// letters m and M name different properties, which is why the lookup compares case exactly: M
// gives 4, m gives 3, and Size matches nothing.
const cPropRow kProps[] = {{u"t", u"type"}, {u"s", u"size"}, {u"o", u"owner"}, {u"m", u"md5"}, {u"M", u"mtime"}};

class cTestParserUtil : public iParserGenreUtil {
public:
    cTestParserUtil(TCHAR delimiter) : mDelimiter(delimiter) {}

    bool MapStringToProp(const TSTRING& text, int& index) const override
    {
        for (int i = 0; i < static_cast<int>(std::size(kProps)); ++i)
            if (text == kProps[i].letter || text == kProps[i].name) {
                index = i;
                return true;
            }
        return false;
    }
    void AddTypeProp(cFCOPropVector& props) const override { props.AddItem(TPROP_TYPE); }
    void MakeFCOName(const std::list<TSTRING>& texts, cFCOName& name) const override
    {
        // The texts are joined with nothing between them, then slashes become the genre's
        // delimiter: C: and /WINNT give C:\WINNT in a backslash genre. In the slash genre the
        // replacement changes nothing.
        TSTRING joined;
        for (const TSTRING& text : texts)
            joined += text;
        for (TCHAR& c : joined)
            if (c == u'/')
                c = mDelimiter;
        name = joined;
    }
    bool GetPredefinedVariable(int index, TSTRING& name, TSTRING& value) const override
    {
        // Just the backslash genres have variables, at indices 0 and 1. For any other index name
        // and value are left untouched.
        if (mDelimiter != u'\\' || index < 0 || index > 1)
            return false;
        name = index == 0 ? u"SystemDrive" : u"SystemRoot";
        value = index == 0 ? u"C:" : u"C:\\WINNT";
        return true;
    }
    bool IsAbsolutePath(const TSTRING& path) const override
    {
        if (mDelimiter == u'/')
            return !path.empty() && path[0] == u'/';
        // Looks at the first two characters alone, so C: by itself passes, while \\server fails
        // because its second character is not a colon. The size test comes first and keeps both
        // index reads in range.
        return path.size() >= 2 && path[1] == u':' && ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
    }
    bool UsesPropLetters() const override { return mDelimiter == u'/'; }

private:
    TCHAR mDelimiter;
};

class cTestTranslator : public iFCONameTranslator {
public:
    TSTRING ToStringRaw(const cFCOName& name) const override { return name.AsString(); }
    TSTRING ToStringAPI(const cFCOName& name) const override { return name.AsString(); }
    TSTRING ToStringDisplay(const cFCOName& name, bool quote) const override
    {
        return quote ? u"\"" + name.AsString() + u"\"" : name.AsString();
    }
    bool DisplayStringToFCOName(const TSTRING& text, cFCOName& name) const override
    {
        name = text;
        return true;
    }
};

class cTestGenre : public iKVFactory, public iFCONameInfo {
public:
    cTestGenre(bool caseSensitive, TCHAR delimiter) : mCaseSensitive(caseSensitive), mDelimiter(delimiter) {}

    std::unique_ptr<iFCOPropCalc> CreatePropCalc() override { return nullptr; }
    tRefHolder<iFCOSpec> CreateSpec(const TSTRING& name, std::unique_ptr<iFCOSpecHelper> helper) override
    {
        return AdoptRef<iFCOSpec>(new cFCOSpecImpl(name, std::move(helper)));
    }
    std::unique_ptr<iFCOPropDisplayer> CreatePropDisplayer() override { return nullptr; }
    tCreateFunc GetCreateFunc() override { return nullptr; }
    std::unique_ptr<iParserGenreUtil> CreateParserGenreUtil() override
    {
        return std::make_unique<cTestParserUtil>(mDelimiter);
    }
    std::unique_ptr<iFCODataSourceIter> CreateDataSourceIter() override { return nullptr; }
    // The genre is its own name info, so the returned pointer lives as long as the genre object
    // does.
    const iFCONameInfo* GetNameInfo() override { return this; }
    cFCOPropVector GetLooseDirMask() override { return cFCOPropVector(); }
    iFCONameTranslator* GetNameTranslator() override { return &mTranslator; }

    bool IsCaseSensitive() const override { return mCaseSensitive; }
    TCHAR GetDelimiter() const override { return mDelimiter; }

private:
    bool mCaseSensitive;
    TCHAR mDelimiter;
    cTestTranslator mTranslator;
};

} // namespace

void RegisterPolicyTestGenres()
{
    // The initialiser of a function-local static runs once, so later calls register nothing again.
    // The genres and their infos are static too, because the switcher is given plain pointers to
    // them.
    static const bool registered = [] {
        static cTestGenre nt(false, u'\\'), reg(false, u'\\'), fs(true, u'/');
        static cGenreInfo ntInfo(cGenreSwitcher::GENRE_NTFS, u"NTFS", u"Windows NT File System", &nt);
        static cGenreInfo regInfo(cGenreSwitcher::GENRE_NTREG, u"NTREG", u"Windows NT Registry", &reg);
        static cGenreInfo fsInfo(cGenreSwitcher::GENRE_FS, u"FS", u"Unix File System", &fs);
        cGenreSwitcher& switcher = cGenreSwitcher::GetInstance();
        switcher.AddGenre(&ntInfo, true);
        switcher.AddGenre(&regInfo);
        switcher.AddGenre(&fsInfo);
        return true;
    }();
    (void)registered;
}

// The name is stored before the object becomes the current instance, so the first query already
// finds it.
cScopedMachineName::cScopedMachineName(const TSTRING& name) : mName(name) { iFSServices::SetInstance(this); }

cScopedMachineName::~cScopedMachineName() { iFSServices::SetInstance(nullptr); }

void cScopedMachineName::GetMachineName(TSTRING& name) const { name = mName; }

cScopedNotifyCapture::cScopedNotifyCapture(int verbosity) : iUserNotify(verbosity) { iUserNotify::SetInstance(this); }

cScopedNotifyCapture::~cScopedNotifyCapture() { iUserNotify::SetInstance(nullptr); }

void cScopedNotifyCapture::Output(int level, const TSTRING& message)
{
    // A message above the verbosity is dropped: at the default of 1, level 2 is lost and level 1
    // is kept. Kept messages are run together without a separator.
    if (level <= GetVerbosity())
        text += message;
}

std::string Narrow(const TSTRING& text) { return WideToNarrow(text); }

std::string DescribeSpecList(const cFCOSpecList& list)
{
    std::ostringstream out;
    // The classic locale keeps digit grouping out of the numbers, so 1000 never becomes 1,000 and
    // the text is the same on any machine.
    out.imbue(std::locale::classic());
    for (cFCOSpecListIter it(const_cast<cFCOSpecList&>(list)); !it.Done(); it.Next()) {
        const iFCOSpec* spec = it.GetSpec();
        const cFCOSpecAttr* attr = it.GetAttr();
        out << Narrow(spec->GetStartPoint().AsString());
        const iFCOSpecHelper* helper = spec->GetHelper();
        // A missing helper and one that holds no stop points both fail this cast and are shown as
        // depth=none.
        if (const auto* stops = dynamic_cast<const cFCOSpecStopPointSet*>(helper)) {
            std::vector<std::string> texts;
            for (const cFCOName& stop : stops->GetStopPoints())
                texts.push_back(Narrow(stop.AsString()));
            // Sorting makes the text independent of the order in which the stop points are stored.
            std::sort(texts.begin(), texts.end());
            for (const std::string& text : texts)
                out << " !" << text;
            out << " depth=" << stops->GetRecurseDepth();
        } else {
            out << " depth=none";
        }
        out << " props=";
        const cFCOPropVector& props = spec->GetPropVector(cDefaultSpecMask::GetInstance());
        // Indices are written without a separator, so type, size and md5 read as 013. This stays
        // unambiguous while the indices have one digit.
        for (int i = 0; i < props.GetSize(); ++i)
            if (props.ContainsItem(i))
                out << i;
        out << " name=" << Narrow(spec->GetName()) << " attr=" << Narrow(attr->GetName())
            << " sev=" << attr->GetSeverity() << " mail=";
        bool first = true;
        for (const TSTRING& address : attr->GetEmails()) {
            out << (first ? "" : ";") << Narrow(address);
            first = false;
        }
        out << "\n";
    }
    return out.str();
}

std::string DescribePairs(const std::vector<cGenreSpecListPair>& pairs)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // The genre id is written in hex without a prefix, so 0x10001 starts its block as 10001 and a
    // colon.
    for (const cGenreSpecListPair& pair : pairs)
        out << std::hex << pair.GetGenre() << std::dec << ":\n" << DescribeSpecList(pair.GetSpecList());
    return out.str();
}

} // namespace kvtest
