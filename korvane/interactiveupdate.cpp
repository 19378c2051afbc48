// The check's hand-over to the database update (--interactive). The update
// mode is not part of the program yet: the hand-over says the update failed
// and ends the run with 8, leaving the database as it was.
//
// With the update mode in place this becomes:
//     cKVModeDbUpdate update;
//     update.InitFromCheck(settings, &db, &header, &report, dbWasSigned);
//     return update.Execute(queue);
#include "korvane/korvanepackage.h"
#include "korvane/modecheck.h"
#include "korvane/policyselection.h"

#include "platform/textout.h"

namespace korvane {

int RunInteractiveUpdate(const cCheckSettings&, cFCODatabaseFile&, cFCOReportHeader&, cFCOReport&, bool,
                         cErrorQueue*)
{
    WriteText(eStream::Err, KorvaneString(STR_KV_INTERACTIVE_UPDATE_FAILED) + u"\n", true);
    return EXIT_CODE_FAILURE;
}

} // namespace korvane
