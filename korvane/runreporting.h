// Reporting a run's result beyond the console: the report mailed to the
// policy's recipients and the outcome noted in the event log.
//
// Until the mail senders and the event log are part of the program, both
// report themselves unavailable: the mailing prints why and answers that it
// failed (the check's exit code then gets its mail bit), the event is
// dropped after a warning.
#pragma once

#include "platform/tchar.h"

class cFCOReport;
class cFCOReportHeader;

namespace korvane {

struct cModeSettings;

// Mails the report to every recipient the report's rules name; true when
// there was a recipient and every message went.
bool EmailReport(const cFCOReportHeader& header, const cFCOReport& report, const cModeSettings& settings);
// Writes one event: level 0 information, 1 information, 2 warning, 3 error.
// Raises nothing.
void WriteEventLogEntry(int level, const TSTRING& text);

} // namespace korvane
