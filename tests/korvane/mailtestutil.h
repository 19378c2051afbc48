// What the mail tests share: the message every sender gets, and the bytes it
// must arrive as, written out from the message format.
#pragma once

#include "korvane/mailmessage.h"

#include "core/error.h"

#include <gtest/gtest.h>

#include <ios>
#include <string>

namespace kvtest {

// The Date value of the run's start time in the zone "KVT-5:30" (5 hours 30
// minutes east of UTC, no daylight saving time), which the caller has set.
std::string ExpectedMailDate();

// Fills a message: from "korvane@host.kvtest.example" named "Korvane Test",
// the recipients given, the subject and the body.
void FillMessage(korvane::cMailMessage& m, const std::vector<TSTRING>& recipients, const TSTRING& subject,
                 const TSTRING& body);

// The six header lines of such a message, as they must go out.
std::string ExpectedHeaders(const std::string& to, const std::string& subject);

// What Send raised as E: the error's message (the text after the registered
// one). A test failure when it raised something else or nothing.
template <class E>
TSTRING RaisedBySend(korvane::cMailMessage& m)
{
    try {
        m.Send();
    } catch (const E& e) {
        return e.GetMsg();
    } catch (const eError& e) {
        ADD_FAILURE() << "another error was raised: " << std::hex << e.GetErrorId();
        return TSTRING();
    }
    ADD_FAILURE() << "nothing was raised";
    return TSTRING();
}

// The value of a header line of a message whose lines end in CR LF; empty
// when the message has no such line.
std::string MailHeader(const std::string& mail, const std::string& name);

// The number of temporary report files ("korvane-report-...") in the
// directory.
int ReportFilesIn(const std::string& dir);

// The zone the expected dates are written in.
inline constexpr const char* kMailTestZone = "KVT-5:30";

} // namespace kvtest
