#include "kvprint/dbprinter.h"

#include "app/apppackage.h"
#include "app/fcodatabasefile.h"
#include "app/headerinfo.h"
#include "app/kvutil.h"
#include "app/textoutput.h"
#include "core/archive.h"
#include "core/kvlocale.h"
#include "db/dbdatasourceiter.h"
#include "db/hierdberrors.h"
#include "fco/fco.h"
#include "fco/fcoprop.h"
#include "fco/fcopropdisplayer.h"
#include "fco/fcopropset.h"
#include "fco/fconametranslator.h"
#include "fco/genreswitcher.h"
#include "fco/kvfactory.h"

#include <memory>
#include <vector>

namespace kvprint {

namespace {

const TSTRING kHeavyRule(79, u'=');
const TSTRING kLightRule(79, u'-');
constexpr size_t kLabelColumns = 30;
constexpr int kObjectMargin = 4;
constexpr size_t kPropertyColumns = 24;
constexpr size_t kValueColumns = 28;
const TCHAR kPropertyRule[] = u"-------------";
const TCHAR kValueRule[] = u"-----------";
const TCHAR kSummaryNamePrefix[] = u" ";
const TCHAR kSectionPrefix[] = u"# ";
const TCHAR kSeparator[] = u": ";

// Text goes out to a standard stream in pieces of about this many units.
constexpr size_t kBufferUnits = 32 * 1024;

// The printer's view of its stream: texts, each padded with blanks on the
// right to the width set for it (left adjustment; a longer text is not
// cut), gathered into pieces of kBufferUnits before they go to the stream.
// A width applies to the next text only.
class cPrintStream {
public:
    explicit cPrintStream(iTextOutput& out) : mOut(out) {}
    ~cPrintStream() { Drain(); }
    cPrintStream(const cPrintStream&) = delete;
    cPrintStream& operator=(const cPrintStream&) = delete;

    cPrintStream& Width(size_t width)
    {
        mWidth = width;
        return *this;
    }
    cPrintStream& operator<<(TSTRINGVIEW text)
    {
        mBuffer.append(text);
        if (text.size() < mWidth)
            mBuffer.append(mWidth - text.size(), u' ');
        mWidth = 0;
        if (mBuffer.size() >= kBufferUnits)
            Drain();
        return *this;
    }
    // Hands the text to the stream and flushes it.
    void Flush()
    {
        Drain();
        mOut.Flush();
    }

private:
    void Drain()
    {
        if (!mBuffer.empty())
            mOut.Write(mBuffer);
        mBuffer.clear();
    }

    iTextOutput& mOut;
    TSTRING mBuffer;
    size_t mWidth = 0;
};

void PrintDbObject(cDbDataSourceIter& iter, iFCOPropDisplayer& displayer, const iFCONameTranslator& translator,
                   cPrintStream& out, bool detail);

TSTRING FormattedTime(int64_t time)
{
    TSTRING text;
    cKVLocale::FormatDateTime(time, text);
    return text;
}

void PrintDbLabel(cPrintStream& out, int labelId) { out.Width(kLabelColumns) << AppString(labelId); }

void PrintDbBanner(cPrintStream& out, int textId)
{
    out << kHeavyRule << u"\n" << AppString(textId) << u"\n" << kHeavyRule << u"\n\n";
    out.Flush();
}

void PrintDbHeaderBlock(const cFCODbHeader& header, cPrintStream& out)
{
    out << AppString(STR_DB_PRINT_TITLE) << u"\n\n";
    PrintDbLabel(out, STR_DB_GENERATED_BY);
    out << cKVUtil::DisplayEncode(header.GetCreator()) << u"\n";
    PrintDbLabel(out, STR_DB_GENERATED_ON);
    out << FormattedTime(header.GetCreationTime()) << u"\n";
    PrintDbLabel(out, STR_DB_LAST_UPDATE);
    if (header.GetLastDBUpdateTime() == 0)
        out << AppString(STR_NEVER);
    else
        out << FormattedTime(header.GetLastDBUpdateTime());
    out << u"\n\n";
    out.Flush();

    PrintDbBanner(out, STR_DB_SUMMARY);
    // The host's name and address are printed as they came from the file,
    // made safe for the terminal like the other texts of the header.
    PrintDbLabel(out, STR_HOST_NAME);
    out << cKVUtil::DisplayEncode(header.GetSystemName()) << u"\n";
    PrintDbLabel(out, STR_HOST_IP);
    out << cKVUtil::DisplayEncode(header.GetIPAddress()) << u"\n";
    PrintDbLabel(out, STR_POLICY_FILE_USED);
    out << cKVUtil::DisplayEncode(header.GetPolicyFilename()) << u"\n";
    PrintDbLabel(out, STR_CONFIG_FILE_USED);
    out << cKVUtil::DisplayEncode(header.GetConfigFilename()) << u"\n";
    PrintDbLabel(out, STR_DB_FILE_USED);
    out << cKVUtil::DisplayEncode(header.GetDBFilename()) << u"\n";
    PrintDbLabel(out, STR_CMD_LINE_USED);
    out << cKVUtil::DisplayEncode(header.GetCommandLineParams()) << u"\n\n";
    out.Flush();
}

void PrintDbSectionHeading(int32_t genre, cPrintStream& out)
{
    const TCHAR* name = cGenreSwitcher::GetInstance().GenreToString(genre, true);
    out << kLightRule << u"\n"
        << kSectionPrefix << AppString(STR_SECTION) << kSeparator << (name ? name : u"") << u"\n"
        << kLightRule << u"\n\n";
    out.Flush();
}

void PrintDbPropertyTable(const iFCO& fco, iFCOPropDisplayer& displayer, cPrintStream& out)
{
    out.Width(kPropertyColumns) << AppString(STR_ATTR);
    out.Width(kValueColumns) << AppString(STR_VALUE);
    out << u"\n";
    out.Width(kPropertyColumns) << kPropertyRule;
    out.Width(kValueColumns) << kValueRule;
    out << u"\n";

    const iFCOPropSet* set = fco.GetPropSet();
    if (!set)
        return;
    const cFCOPropVector valid = set->GetValidVector();
    for (int i = 0; i < set->GetNumProps(); ++i) {
        const iFCOProp* prop = set->GetPropAt(i);
        if (!valid.ContainsItem(i) || !prop || prop->IsUndefined())
            continue;
        out.Width(kPropertyColumns) << set->GetPropName(i);
        out.Width(kValueColumns) << displayer.FormatProp(&fco, i, static_cast<int>(kPropertyColumns), 0);
        out << u"\n";
    }
}

void PrintDbObjectSummaryLine(const iFCO& fco, iFCOPropDisplayer& displayer, const iFCONameTranslator& translator,
                              cPrintStream& out)
{
    out << kSummaryNamePrefix << translator.ToStringDisplay(fco.GetName()) << u"\n";
    out.Width(kObjectMargin) << u"";
    out << displayer.GetDetails(&fco) << u"\n";
}

// The walk, depth-first from the first entry of the iterator's array: each
// entry, then its children, then its next sibling. One iterator goes down
// and back up the tree (the arrays above are kept by it, so nothing is read
// twice) and finds its place again by name; an array met again on its own
// path (a damaged tree that loops) raises eArchiveFormat.
void PrintDbTree(cDbDataSourceIter& iter, iFCOPropDisplayer& displayer, const iFCONameTranslator& translator,
                 cPrintStream& out, bool detail)
{
    cHierDatabaseIter& db = iter.GetDbIter();
    std::vector<TSTRING> parents;        // the entries descended into, top first
    std::vector<cRecordAddr> arrays{db.GetArrayAddr()};
    iter.SeekBegin();
    for (;;) {
        if (!iter.Done()) {
            PrintDbObject(iter, displayer, translator, out, detail);
            if (!iter.CanDescend()) {
                iter.Next();
                continue;
            }
            parents.push_back(db.GetName());
            iter.Descend();
            for (const cRecordAddr& above : arrays)
                if (above == db.GetArrayAddr())
                    throw eArchiveFormat(u"The database's tree leads back into itself");
            arrays.push_back(db.GetArrayAddr());
            continue;
        }
        if (parents.empty())
            return;
        iter.Ascend();
        arrays.pop_back();
        if (!iter.SeekTo(parents.back().c_str()))
            throw eHierDatabase(u"An entry of the database went away while it was printed");
        parents.pop_back();
        iter.Next();
    }
}

void PrintDbGenreObjectList(cDbFileGenreIter& genre, const cDbGenrePrintView& view, cPrintStream& out,
                            cErrorBucket* bucket)
{
    cDbDataSourceIter iter(genre.GetDb(), -1);
    iter.SetErrorBucket(bucket);
    out.Width(kObjectMargin) << u"";
    out << view.Displayer().GetDetailsHeader(kObjectMargin) << u"\n";
    PrintDbTree(iter, view.Displayer(), view.Translator(), out, false);
    out << u"\n";
}

void PrintDbGenreObjectDetail(cDbFileGenreIter& genre, const cDbGenrePrintView& view, cPrintStream& out,
                              cErrorBucket* bucket)
{
    cDbDataSourceIter iter(genre.GetDb(), -1);
    iter.SetErrorBucket(bucket);
    PrintDbTree(iter, view.Displayer(), view.Translator(), out, true);
    out << u"\n";
}

// The summary (detail false) or the detail part: a banner, then per genre
// its section heading and its objects.
void PrintDbObjectPart(cFCODatabaseFile& db, cPrintStream& out, cErrorBucket* bucket, bool detail)
{
    PrintDbBanner(out, detail ? STR_OBJECT_DETAIL : STR_OBJECT_SUMMARY);
    cDbFileGenreIter genre(db);
    for (genre.SeekBegin(); !genre.Done(); genre.Next()) {
        const cDbGenrePrintView view(genre);
        PrintDbSectionHeading(genre.GetGenre(), out);
        if (detail)
            PrintDbGenreObjectDetail(genre, view, out, bucket);
        else
            PrintDbGenreObjectList(genre, view, out, bucket);
    }
}

} // namespace

cDbGenrePrintView::cDbGenrePrintView(cDbFileGenreIter& genre)
{
    iKVFactory* factory = cGenreSwitcher::GetInstance().SelectGenre(genre.GetGenre());
    mTranslator = factory->GetNameTranslator();
    mDisplayer = genre.GetGenreHeader().GetPropDisplayer();
    if (!mDisplayer) {
        mOwnDisplayer = factory->CreatePropDisplayer();
        mDisplayer = mOwnDisplayer.get();
    }
}

cDbGenrePrintView::~cDbGenrePrintView() = default;

void PrintDatabaseFile(cFCODatabaseFile& db, iTextOutput& stream, cErrorBucket* bucket)
{
    cPrintStream out(stream);
    PrintDbHeaderBlock(db.GetHeader(), out);
    PrintDbObjectPart(db, out, bucket, false);
    PrintDbObjectPart(db, out, bucket, true);
    out << kLightRule << u"\n" << AppString(STR_END_OF_DB) << u"\n\n" << AppString(STR_COPYRIGHT) << u"\n";
    out.Flush();
    stream.CheckWrites();
}

void PrintDbObject(cDbDataSourceIter& iter, iFCOPropDisplayer& displayer, const iFCONameTranslator& translator,
                   iTextOutput& stream, bool detail)
{
    cPrintStream out(stream);
    PrintDbObject(iter, displayer, translator, out, detail);
}

namespace {

void PrintDbObject(cDbDataSourceIter& iter, iFCOPropDisplayer& displayer, const iFCONameTranslator& translator,
                   cPrintStream& out, bool detail)
{
    if (!iter.HasFCOData())
        return;
    const tRefHolder<iFCO> fco = iter.CreateFCO();
    if (!fco)
        return;
    if (detail) {
        out << AppString(STR_OBJECT_NAME) << u" " << translator.ToStringDisplay(fco->GetName()) << u"\n\n";
        PrintDbPropertyTable(*fco, displayer, out);
        out << u"\n\n";
    } else {
        PrintDbObjectSummaryLine(*fco, displayer, translator, out);
    }
}

} // namespace

} // namespace kvprint
