/*
 * Loads a report file with the public key from the local key file and prints it through the text
 * viewer, turning an eError raised on the way into a displayed message and the return value 1.
 */
#include "kvprint/printmodes.h"

#include "app/apppackage.h"
#include "app/fcoreport.h"
#include "app/headerinfo.h"
#include "app/kvutil.h"
#include "app/textreportviewer.h"
#include "core/usernotify.h"
#include "crypto/keyfile.h"
#include "platform/textout.h"

namespace kvprint {

int cKVPrintReportMode::Execute(cErrorQueue*)
{
    try {
        const TSTRING& path = mSettings->dataFile;
        cKVUtil::TestReportExists(path);
        cKeyFile keyFile;
        cKVUtil::LoadKeyFile(keyFile, mSettings->localKeyFile);
        // An unencrypted report only brings a notice; loading goes on.
        if (!cKVUtil::IsFileEncrypted(path, cFCOReport::GetFileHeaderID(), AppString(STR_ERR_REPORT_READ)))
            iUserNotify::GetInstance()->Notify(1, u"%s", AppString(STR_REPORT_NOT_ENCRYPTED));
        cFCOReportHeader header;
        cFCOReport report;
        bool wasSigned = false;
        cKVUtil::LoadReport(path, header, report, keyFile.GetPublicKey(), wasSigned);
        cTextReportViewer viewer(header, report);
        viewer.PrintReportToFile(u"-", mSettings->reportLevel);
        return 0;
    } catch (const eError& e) {
        // Report text already written goes out before the error message.
        FlushText(eStream::Out);
        cKVUtil::DisplayError(e);
        return 1;
    }
}

} // namespace kvprint
