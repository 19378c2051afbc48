// E-mail reporting: after a check, each address that the policy's rules
// name gets one message covering the rules that name it; the test mode
// sends a fixed message to one address. The sender is chosen by the mail
// method of the settings (SMTP, the mail program, Simple MAPI).
//
// Progress goes to the notifier at level 1 (hidden by the silent switch),
// failure lines to standard error.
#pragma once

#include "platform/tchar.h"

#include <memory>
#include <vector>

class cFCOReport;
class cFCOReportHeader;

namespace korvane {

class cMailMessage;
struct cModeSettings;

// The sender of the settings' mail method (SMTP with SMTPHOST and SMTPPORT,
// the mail program with MAILPROGRAM, Simple MAPI); null for any other
// method.
std::unique_ptr<cMailMessage> CreateMailSender(const cModeSettings& settings);

// The addresses the report's rules name, genre by genre and rule by rule in
// report order, each once (compared exactly, case included); empty
// addresses are left out.
std::vector<TSTRING> CollectEmailRecipients(const cFCOReport& report);

// Mails the report to every recipient ("Beginning email reporting..."
// first). Without recipients: "No email recipients specified, no email
// sent." and false. Otherwise every recipient is tried, and the answer is
// false when any of them failed.
bool EmailReport(const cFCOReportHeader& header, const cFCOReport& report, const cModeSettings& settings);

// Mails one recipient the report as its rules show it, at
// EMAILREPORTLEVEL: the report goes as the attachment (a new 0600 file
// "korvane-report-XXXXXX.txt" in the temporary directory, removed
// afterwards), or at level 0 as a body of one blank; the subject is the
// report's summary line. A recipient whose rules show no violation gets
// nothing unless MAILNOVIOLATIONS is set. False, after a warning and
// "Email reporting failed.", when the message could not be sent (an error
// raised, or a sender that answered false); false without a word for a
// mail method that names no sender.
bool SendReportMail(const TSTRING& recipient, const cFCOReportHeader& header, const cFCOReport& report,
                    const cModeSettings& settings);

// Sends the test message ("Test email message from Korvane", plain 7-bit
// text, no attachment) to the address. False, after the error and "Email
// test failed.", when it could not be sent; false without a word for a mail
// method that names no sender.
bool SendTestMail(const TSTRING& address, const cModeSettings& settings);

} // namespace korvane
