// The check's hand-over to the database update (--interactive): the update
// mode works on the check's own database and report, edits the report and
// runs in secure mode low.
#include "korvane/modecheck.h"
#include "korvane/modedbupdate.h"

namespace korvane {

int RunInteractiveUpdate(const cCheckSettings& settings, cFCODatabaseFile& db, cFCOReportHeader& header,
                         cFCOReport& report, bool dbWasSigned, cErrorQueue* queue)
{
    cKVModeDbUpdate update;
    update.InitFromCheck(settings, &db, &header, &report, dbWasSigned);
    return update.Execute(queue);
}

} // namespace korvane
