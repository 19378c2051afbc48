/*
 * Builds the mail that tests send and the header text they expect for it. FillMessage and
 * ExpectedHeaders share the same sender name and address, so a change to one needs the same change
 * in the other.
 */
#include "tests/korvane/mailtestutil.h"

#include "app/appinit.h"

#include <dirent.h>

#include <cstdio>
#include <ctime>

namespace kvtest {

std::string ExpectedMailDate()
{
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Adding 19800 seconds to the start time and reading the result as UTC gives the +0530 wall
    // clock without touching the process's time zone.
    const std::time_t shifted = static_cast<std::time_t>(cAppInit::GetStartTime()) + 5 * 3600 + 30 * 60;
    std::tm t{};
    ::gmtime_r(&shifted, &t);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0530 (KVT)", kDays[t.tm_wday], t.tm_mday,
                  kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

void FillMessage(korvane::cMailMessage& m, const std::vector<TSTRING>& recipients, const TSTRING& subject,
                 const TSTRING& body)
{
    m.SetFrom(u"korvane@host.kvtest.example");
    m.SetFromName(u"Korvane Test");
    for (const TSTRING& r : recipients)
        m.AddRecipient(r);
    m.SetSubject(subject);
    m.SetBody(body);
}

std::string ExpectedHeaders(const std::string& to, const std::string& subject)
{
    return "MIME-Version: 1.0\r\n"
           "Date: " + ExpectedMailDate() + "\r\n"
           "From: \"Korvane Test\" <korvane@host.kvtest.example>\r\n"
           "To: " + to + "\r\n"
           "Subject: " + subject + "\r\n"
           "Content-Type: text/plain\r\n";
}

std::string MailHeader(const std::string& mail, const std::string& name)
{
    // The search needs a CR LF before the name, so a header on the very first line is not found.
    // The 4 below counts that CR LF and the ": ".
    const size_t at = mail.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return std::string();
    const size_t start = at + name.size() + 4;
    return mail.substr(start, mail.find("\r\n", start) - start);
}

int ReportFilesIn(const std::string& dir)
{
    int n = 0;
    // A directory that cannot be opened counts as 0 files.
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            n += std::string(e->d_name).rfind("korvane-report-", 0) == 0;
        ::closedir(d);
    }
    return n;
}

} // namespace kvtest
