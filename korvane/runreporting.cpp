/*
 * Displays a non-fatal error in place of each report: the mail request then answers false, and the
 * event request returns with its level and text unused.
 */
#include "korvane/runreporting.h"
#include "korvane/korvaneerrors.h"

#include "app/apperrors.h"
#include "app/kvutil.h"

namespace korvane {

bool EmailReport(const cFCOReportHeader&, const cFCOReport&, const cModeSettings&)
{
    cKVUtil::DisplayError(eMailMessageError(u"E-mail reporting is not available in this build.", eError::NON_FATAL));
    return false;
}

void WriteEventLogEntry(int, const TSTRING&)
{
    cKVUtil::DisplayError(eKVSyslog(u"Event-log reporting is not available in this build.", eError::NON_FATAL));
}

} // namespace korvane
