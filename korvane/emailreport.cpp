/*
 * Gives each address found in the report's rules its own message, so that one failure does not
 * stop the others. For a report mail the sender is made first, then the report is printed to a
 * temporary file, and only then do the violation count and the settings decide whether anything
 * goes out. Errors raised while the message is prepared or sent are displayed here and become
 * false. The test mail shares the sender choice and SetSender but makes no file.
 */
#include "korvane/emailreport.h"
#include "korvane/korvanepackage.h"
#include "korvane/mailmessage.h"
#include "korvane/mapimailmessage.h"
#include "korvane/modesettings.h"
#include "korvane/pipedmailmessage.h"
#include "korvane/smtpmailmessage.h"

#include "app/apppackage.h"
#include "app/emailreportviewer.h"
#include "app/fcoreport.h"
#include "app/kvutil.h"
#include "app/textoutput.h"
#include "core/coreerrors.h"
#include "core/file.h"
#include "core/fsservices.h"
#include "core/usernotify.h"
#include "fco/fcospecattr.h"
#include "platform/textout.h"

#include <algorithm>

namespace korvane {

namespace {

// How often a new name is tried when the one made is taken meanwhile.
constexpr int kTempNameTries = 16;

// The temporary report file, created new and empty (mode 0600) and removed
// when the object goes.
class cReportFile {
public:
    cReportFile()
    {
        const iFSServices& fs = iFSServices::GetInstance();
        TSTRING dir;
        fs.GetTempDirectory(dir);
        for (int attempt = 1;; ++attempt) {
            // The suffix is added after MakeTempName has run, so the name opened differs from the
            // one it made. The exclusive create is what settles whether that name is free.
            TSTRING name = dir + u"korvane-report-XXXXXX";
            fs.MakeTempName(name);
            name += u".txt";
            try {
                mFile.Open(name, cFile::OPEN_WRITE | cFile::OPEN_CREATE | cFile::OPEN_EXCLUSIVE);
                // Set only once the file is ours. When the constructor throws, no destructor runs,
                // so a file that was there before is not removed.
                mName = name;
                return;
            } catch (const eFileOpen&) {
                // Attempts count from 1, so the sixteenth failed open is passed on; other errors
                // leave the loop at once.
                if (attempt == kTempNameTries)
                    throw;
            }
        }
    }
    ~cReportFile()
    {
        // When printing raises, the explicit Close is skipped and this one takes its place. An
        // error must not leave here, as the stack may already be unwinding.
        try {
            mFile.Close();
        } catch (const eError&) {
        }
        iFSServices::GetInstance().RemoveFile(mName);
    }
    cReportFile(const cReportFile&) = delete;
    cReportFile& operator=(const cReportFile&) = delete;

    const TSTRING& Name() const { return mName; }
    cFile& File() { return mFile; }
    // Closes the file, so that everything written is in it.
    void Close() { mFile.Close(); }

private:
    cFile mFile;
    TSTRING mName;
};

void NotifyNormal(int text, const TSTRING& address)
{
    iUserNotify::GetInstance()->Notify(1, u"%s %s\n", KorvaneString(text), cKVUtil::DisplayEncode(address));
}

// The sender's part of every message: from korvane@<computer>, with the
// product's name.
void SetSender(cMailMessage& message)
{
    TSTRING machine;
    iFSServices::GetInstance().GetFullMachineName(machine);
    message.SetFrom(KorvaneString(STR_KV_EMAIL_FROM) + machine);
    message.SetFromName(AppString(STR_VERSION));
}

void ReportFailure(int text) { WriteText(eStream::Err, KorvaneString(text) + u"\n", true); }

} // namespace

std::unique_ptr<cMailMessage> CreateMailSender(const cModeSettings& settings)
{
    switch (settings.mailMethod) {
    case MAIL_METHOD_SMTP:
        return std::make_unique<cSMTPMailMessage>(settings.smtpHost, settings.smtpPort);
    case MAIL_METHOD_MAIL_PROGRAM:
        return std::make_unique<cPipedMailMessage>(settings.mailProgram);
    case MAIL_METHOD_MAPI:
        return std::make_unique<cMAPIMailMessage>();
    default:
        // Both callers return on null before they make a file or print a line.
        return nullptr;
    }
}

std::vector<TSTRING> CollectEmailRecipients(const cFCOReport& report)
{
    std::vector<TSTRING> recipients;
    for (cReportGenreIter genre(report); !genre.Done(); genre.Next()) {
        for (cReportSpecIter rule(genre); !rule.Done(); rule.Next()) {
            if (!rule.GetAttr())
                continue;
            // The search keeps the order of first appearance: rules naming a, b and then b, an
            // empty address, c give a, b, c.
            for (const TSTRING& address : rule.GetAttr()->GetEmails())
                if (!address.empty() && std::find(recipients.begin(), recipients.end(), address) == recipients.end())
                    recipients.push_back(address);
        }
    }
    return recipients;
}

bool EmailReport(const cFCOReportHeader& header, const cFCOReport& report, const cModeSettings& settings)
{
    iUserNotify::GetInstance()->Notify(1, u"%s\n", KorvaneString(STR_KV_EMAIL_BEGIN));
    const std::vector<TSTRING> recipients = CollectEmailRecipients(report);
    if (recipients.empty()) {
        iUserNotify::GetInstance()->Notify(1, u"%s\n", KorvaneString(STR_KV_NO_EMAIL_RECIPIENTS));
        return false;
    }
    bool all = true;
    for (const TSTRING& recipient : recipients)
        all &= SendReportMail(recipient, header, report, settings);
    return all;
}

bool SendReportMail(const TSTRING& recipient, const cFCOReportHeader& header, const cFCOReport& report,
                    const cModeSettings& settings)
{
    std::unique_ptr<cMailMessage> message = CreateMailSender(settings);
    if (!message)
        return false;
    try {
        cReportFile file;
        cEmailReportViewer viewer(header, report, recipient);
        {
            cFileTextOutput out(file.File());
            viewer.PrintReportToStream(out, settings.emailReportLevel);
        }
        // The attachment is handed over by name, so the text must be completely in the file before
        // Send.
        file.Close();
        // Stays true when nothing is due: with 0 violations and mailNoViolations off, the
        // recipient counts as a success.
        bool sent = true;
        if (viewer.GetViolationCount() > 0 || settings.mailNoViolations) {
            NotifyNormal(STR_KV_EMAIL_REPORT_TO, recipient);
            message->AddRecipient(recipient);
            SetSender(*message);
            message->SetSubject(viewer.MakeSingleLineSummary());
            if (settings.emailReportLevel != 0)
                message->AddAttachment(file.Name());
            else
                message->SetBody(u" ");
            // A message that did not go out whole is a failure too.
            sent = message->Send();
        }
        if (!sent)
            ReportFailure(STR_KV_EMAIL_FAILED);
        return sent;
    } catch (eError& e) {
        // Makes the error non-fatal before it is displayed, which is why it is caught by non-const
        // reference. The file object is already gone by now, and the temporary file with it.
        e.SetFatality(false);
        cKVUtil::DisplayError(e);
        ReportFailure(STR_KV_EMAIL_FAILED);
        return false;
    }
}

bool SendTestMail(const TSTRING& address, const cModeSettings& settings)
{
    std::unique_ptr<cMailMessage> message = CreateMailSender(settings);
    if (!message)
        return false;
    NotifyNormal(STR_KV_TEST_EMAIL_TO, address);
    try {
        message->AddRecipient(address);
        SetSender(*message);
        message->SetSubject(KorvaneString(STR_KV_TEST_EMAIL_SUBJECT));
        message->SetBody(KorvaneString(STR_KV_TEST_EMAIL_BODY));
        // A false answer falls through to the same failure line that a raised error reaches after
        // it is displayed.
        if (message->Send())
            return true;
    } catch (const eError& e) {
        cKVUtil::DisplayError(e);
    }
    ReportFailure(STR_KV_EMAIL_TEST_FAILED);
    return false;
}

} // namespace korvane
