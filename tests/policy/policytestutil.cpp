/*
 * Turns a parsed policy into text with a fixed order and number format, so that a test can compare
 * whole rule lists as strings, and supplies the scoped machine name and notifier used around a
 * parse. Neither scoped object installs itself in its constructor body; that is left to the scope
 * member each one holds.
 */
#include "tests/policy/policytestutil.h"
#include "fco/fconameinfo.h"
#include "fco/fconametranslator.h"
#include "fco/fcospec.h"
#include "fco/fcospecattr.h"
#include "fco/fcospechelper.h"
#include "fco/fcospecimpl.h"
#include "fco/kvfactory.h"
#include "fco/parsergenreutil.h"
#include "platform/nativetext.h"

#include <algorithm>
#include <sstream>

namespace kvtest {

// The scope member is declared after mName, so it is built once the name is stored and is
// destroyed before the name goes.
cScopedMachineName::cScopedMachineName(const TSTRING& name) : mName(name) {}

cScopedMachineName::~cScopedMachineName() = default;

void cScopedMachineName::GetMachineName(TSTRING& name) const { name = mName; }

cScopedNotifyCapture::cScopedNotifyCapture(int verbosity) : iUserNotify(verbosity) {}

cScopedNotifyCapture::~cScopedNotifyCapture() = default;

void cScopedNotifyCapture::Output(int level, const TSTRING& message)
{
    // Levels above the verbosity are dropped; the rest is appended as it comes, with no separator.
    if (level <= GetVerbosity())
        text += message;
}

std::string DescribeSpecList(const cFCOSpecList& list)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    for (cFCOSpecListIter it(const_cast<cFCOSpecList&>(list)); !it.Done(); it.Next()) {
        const iFCOSpec* spec = it.GetSpec();
        const cFCOSpecAttr* attr = it.GetAttr();
        out << WideToNativeLossy(spec->GetStartPoint().AsString());
        const iFCOSpecHelper* helper = spec->GetHelper();
        if (const auto* stops = dynamic_cast<const cFCOSpecStopPointSet*>(helper)) {
            std::vector<std::string> texts;
            for (const cFCOName& stop : stops->GetStopPoints())
                texts.push_back(WideToNativeLossy(stop.AsString()));
            // Stop points are sorted as text, so their stored order cannot change the result.
            std::sort(texts.begin(), texts.end());
            for (const std::string& text : texts)
                out << " !" << text;
            out << " depth=" << stops->GetRecurseDepth();
        } else {
            out << " depth=none";
        }
        out << " props=";
        const cFCOPropVector& props = spec->GetPropVector(cDefaultSpecMask::GetInstance());
        // Set indices are run together: 0, 1 and 3 print as 013.
        for (int i = 0; i < props.GetSize(); ++i)
            if (props.ContainsItem(i))
                out << i;
        out << " name=" << WideToNativeLossy(spec->GetName()) << " attr=" << WideToNativeLossy(attr->GetName())
            << " sev=" << attr->GetSeverity() << " mail=";
        bool first = true;
        for (const TSTRING& address : attr->GetEmails()) {
            out << (first ? "" : ";") << WideToNativeLossy(address);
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
    // Hex applies to the genre id alone; the severity and depth numbers are formatted in
    // DescribeSpecList's own stream.
    for (const cGenreSpecListPair& pair : pairs)
        out << std::hex << pair.GetGenre() << std::dec << ":\n" << DescribeSpecList(pair.GetSpecList());
    return out.str();
}

} // namespace kvtest
