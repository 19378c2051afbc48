// The update form of the text report viewer: printing it, running the
// administrator's editor on it, reading it back and taking the rejected
// objects out of the report.
#include "app/textreportviewer.h"

#include "app/apperrors.h"
#include "app/apppackage.h"
#include "app/fcoreport.h"
#include "core/coreerrors.h"
#include "core/file.h"
#include "core/fsservices.h"
#include "fco/fco.h"
#include "fco/fconametranslator.h"
#include "fco/fcoset.h"
#include "fco/fileutil.h"
#include "fco/genreswitcher.h"
#include "fco/kvfactory.h"
#include "platform/nativetext.h"
#include "platform/win32process.h"

#include <string_view>

namespace {

const TCHAR* const kSourceFile = u"textreportviewer.cpp";

// The longest command line the editor is started with.
constexpr size_t kMaxCommandLine = 2048;
// Attempts at a form name before giving up when other processes keep taking
// the names first.
constexpr int kNameAttempts = 16;

// Creates the form: a new file in the temporary directory, exclusively and
// with mode 0600, open for writing. Answers its name.
TSTRING CreateForm(cFile& form)
{
    TSTRING directory;
    iFSServices::GetInstance().GetTempDirectory(directory);
    for (int attempt = 1;; ++attempt) {
        // Built anew in each round, since MakeTempName changes the string in place and a name
        // already taken must not serve as the next template.
        TSTRING name = directory + u"kvtempXXXXXX";
        try {
            iFSServices::GetInstance().MakeTempName(name);
        } catch (const eFSServices&) {
            throw eTextReportViewerFileOpen(name);
        }
        try {
            form.Open(name, cFile::OPEN_WRITE | cFile::OPEN_EXCLUSIVE);
            return name;
        } catch (const eFile&) {
            // Only a name that already exists is worth another round. Any other failure, or the
            // 16th clash, ends the search with the error.
            if (attempt < kNameAttempts && GetLastError() == ERROR_FILE_EXISTS)
                continue;
            throw eTextReportViewerFileOpen(name);
        }
    }
}

// Removes the form when the round trip ends, however it ends.
class cFormRemover {
public:
    explicit cFormRemover(const TSTRING& name) : mName(name) {}
    ~cFormRemover() { iFSServices::GetInstance().RemoveFile(mName); }
    cFormRemover(const cFormRemover&) = delete;
    cFormRemover& operator=(const cFormRemover&) = delete;

private:
    TSTRING mName;
};

// Closes the process's handles when the wait ends, however it ends.
class cProcessHandles {
public:
    explicit cProcessHandles(const PROCESS_INFORMATION& info) : mInfo(info) {}
    // CreateProcessW hands back a thread handle and a process handle, and both belong to the
    // caller. The wait needs only the process, but the thread's must be closed as well.
    ~cProcessHandles()
    {
        CloseHandle(mInfo.hThread);
        CloseHandle(mInfo.hProcess);
    }
    cProcessHandles(const cProcessHandles&) = delete;
    cProcessHandles& operator=(const cProcessHandles&) = delete;

private:
    PROCESS_INFORMATION mInfo;
};

std::string ReadWholeFile(const TSTRING& fileName)
{
    std::string bytes;
    try {
        cFile file;
        file.Open(fileName);
        char buffer[64 * 1024];
        for (;;) {
            // A read may return less than the buffer holds, so the loop goes on until a read
            // brings nothing.
            const int64_t got = file.Read(buffer, sizeof buffer);
            if (got <= 0)
                break;
            bytes.append(buffer, static_cast<size_t>(got));
        }
    } catch (const eFile&) {
        throw eTextReportViewerFileOpen(fileName);
    }
    return bytes;
}

// The one error for a form that does not agree with the report, whether a line cannot be read or
// the names do not match.
[[noreturn]] void RaiseCorruptForm() { throw eTextReportViewerReportCorrupt(); }

} // namespace

// Levels 2 and 4 are the ones at which PrintLevel prints the object summary, and that section is
// what fills mUpdateLists. At another level the form would offer nothing to accept.
void cTextReportViewer::RunUpdateEditor(const TSTRING& editor, int level)
{
    if (!CanUpdate())
        throw eInternal(kSourceFile, 172);
    if (level != 2 && level != 4)
        throw eInternal(kSourceFile, __LINE__);

    cFile form;
    const TSTRING formName = CreateForm(form);
    const cFormRemover remover(formName);

    // Must be set before printing: it makes PrintRuleSection collect the offered names and
    // PrintSummaryLine put "[x] " before each.
    mUpdateMode = true;
    cFileTextOutput out(form);
    PrintReportToStream(out, level);
    try {
        // Closed before the editor starts, so the editor finds the complete form. An error that
        // shows only on closing is raised under the form's name.
        form.Close();
    } catch (const eFile& e) {
        throw eFileWrite(formName, e.GetMsg());
    }

    // The order matters: ReadUpdateForm strikes the accepted names from mUpdateLists, and
    // ApplyRejections treats what is left there as rejected. A failed editor run throws before
    // either list or report is touched.
    LaunchEditor(formName, editor);
    ReadUpdateForm(formName);
    ApplyRejections();
}

void cTextReportViewer::LaunchEditor(const TSTRING& fileName, const TSTRING& editor)
{
    cFileUtil::TestFileReadable(fileName);

    // The quotes keep an editor path with spaces as one argument: C:\My Tools\ed.exe would
    // otherwise arrive as two.
    const TSTRING commandLine = u"\"" + editor + u"\" " + QuoteCommandLineArgument(fileName);
    if (commandLine.size() > kMaxCommandLine)
        throw eTextReportViewerEditorLaunch(editor);
    // CreateProcessW may write into its command line, so it gets a writable copy with its own
    // terminating null.
    std::vector<TCHAR> line(commandLine.begin(), commandLine.end());
    line.push_back(0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // The editor is also given as the application name, so Windows starts exactly that path and
    // does not search for a program by the first word of the command line.
    if (!CreateProcessW(editor.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        throw eWin32(u"CreateProcess", editor.c_str(), -1);
    const cProcessHandles handles(info);

    if (WaitForSingleObject(info.hProcess, INFINITE) == WAIT_FAILED)
        throw eWin32(u"WaitForSingleObject", editor.c_str(), -1);
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(info.hProcess, &exitCode))
        throw eWin32(u"GetExitCodeProcess", editor.c_str(), -1);
    // A nonzero exit code counts as a failed edit: the form is not read and the report keeps all
    // its objects.
    if (exitCode != 0)
        throw eTextReportViewerEditorLaunch(editor);
}

// Works by elimination: a line still marked "[x]" removes its name from the genre's list. An
// object whose mark was cleared, or whose line was deleted, stays in the list and so counts as
// rejected.
void cTextReportViewer::ReadUpdateForm(const TSTRING& fileName)
{
    const std::string bytes = ReadWholeFile(fileName);
    const size_t sectionLength = AppString(STR_SECTION).size();

    std::set<cFCOName, cFCONameWalkLess>* list = nullptr;
    const iFCONameTranslator* translator = nullptr;
    const iFCONameInfo* nameInfo = nullptr;

    // The first line is never a genre or an object line.
    for (size_t end = bytes.find('\n'); end != std::string::npos;) {
        const size_t start = end + 1;
        end = bytes.find('\n', start);
        // A last line without '\n' is still read: end becomes npos, the rest of the bytes is
        // taken, and the loop then stops.
        const std::string_view raw =
            std::string_view(bytes).substr(start, end == std::string::npos ? std::string::npos : end - start);
        // '#' and '[' begin a character of their own in every locale the
        // system runs in; any other line is passed over undecoded.
        if (raw.empty() || (raw[0] != '#' && raw[0] != '['))
            continue;
        TSTRING text = NativeToWide(raw);
        // An editor may save the form with "\r\n" line ends; the '\r' must not become part of a
        // genre name.
        text = text.substr(0, text.find(u'\r'));

        if (text[0] == u'#') {
            // Undoes the line PrintGenreBanner wrote: "# ", the section word, ": " and the name.
            // The fixed parts take 2 + 2 = 4 characters, so with a section word of 7 the name
            // starts at index 11.
            const TSTRING name = text.size() > sectionLength + 4 ? text.substr(sectionLength + 4) : TSTRING();
            cGenreSwitcher& genres = cGenreSwitcher::GetInstance();
            const int32_t genre = genres.StringToGenre(name.c_str());
            // A genre that is unknown (0), or for which printing made no list, cannot have come
            // from this form.
            auto offered = genre != 0 ? mUpdateLists.find(genre) : mUpdateLists.end();
            if (offered == mUpdateLists.end())
                RaiseCorruptForm();
            iKVFactory* factory = genres.SelectGenre(genre);
            list = &offered->second;
            translator = factory->GetNameTranslator();
            nameInfo = factory->GetNameInfo();
            continue;
        }

        // A '[' line ahead of the first genre line has no list or translator to be read with.
        if (!list)
            RaiseCorruptForm();
        // "[ ]" and any other mark is passed over, which leaves the name in the list as rejected.
        if (text.size() < 3 || (text[1] != u'x' && text[1] != u'X') || text[2] != u']')
            continue;
        const size_t quote = text.find(u'"', 3);
        if (quote == TSTRING::npos)
            RaiseCorruptForm();
        cFCOName name(nameInfo);
        bool parsed = false;
        try {
            parsed = translator->DisplayStringToFCOName(text.substr(quote), name);
        } catch (const eError&) {
            // A name the translator throws on is handled like one it declines, so the caller sees
            // one kind of error for both.
            parsed = false;
        }
        if (!parsed)
            RaiseCorruptForm();
        // Missing here means that the name was never offered in this genre, or that an earlier
        // marked line has already taken it out.
        auto accepted = list->find(name);
        if (accepted == list->end())
            RaiseCorruptForm();
        list->erase(accepted);
    }
}

// Takes the names left in mUpdateLists out of the report's added, removed and changed objects. It
// must run after ReadUpdateForm; before that, the lists still hold everything that was offered.
void cTextReportViewer::ApplyRejections()
{
    size_t left = 0;
    for (const auto& [genre, names] : mUpdateLists)
        left += names.size();

    size_t removed = 0;
    for (cReportGenreIter genre(mReport); !genre.Done(); genre.Next()) {
        auto rejected = mUpdateLists.find(genre.GetGenre());
        if (rejected == mUpdateLists.end() || rejected->second.empty())
            continue;
        const std::set<cFCOName, cFCONameWalkLess>& names = rejected->second;
        for (cReportSpecIter rule(genre); !rule.Done(); rule.Next()) {
            for (const cFCOName& name : names) {
                for (iFCOSet* set : {rule.GetAddedSet(), rule.GetRemovedSet()}) {
                    const cFCOIterHolder found(set->Lookup(name));
                    if (found) {
                        found->Remove();
                        ++removed;
                    }
                }
            }
            // No Next() in the loop header: after Remove() the iterator is not stepped on, and
            // stepping as well would pass over a change.
            for (cReportChangeIter change(rule); !change.Done();) {
                if (names.count(change.GetOld()->GetName()) != 0) {
                    change.Remove();
                    ++removed;
                } else {
                    change.Next();
                }
            }
        }
    }
    // The removals must add up to the names left: 3 rejected names need 3 removals, so a name
    // found nowhere shows up here.
    if (removed != left)
        RaiseCorruptForm();
}
