#include "kvprint/printmodes.h"

#include "app/apppackage.h"
#include "app/fcoreport.h"
#include "app/headerinfo.h"
#include "app/kvutil.h"
#include "core/coreerrors.h"
#include "core/usernotify.h"
#include "crypto/keyfile.h"
#include "fco/fileutil.h"
#include "platform/textout.h"

#if __has_include("app/textreportviewer.h")
#include "app/textreportviewer.h"
#define KV_HAVE_TEXT_REPORT_VIEWER 1
#endif

namespace kvprint {

int cKVPrintReportMode::Execute(cErrorQueue*)
{
    try {
        const TSTRING& path = mSettings->dataFile;
        cFileUtil::TestFileExists(path);
        cKeyFile keyFile;
        cKVUtil::LoadKeyFile(keyFile, mSettings->localKeyFile);
        if (!cKVUtil::IsFileEncrypted(path, cFCOReport::GetFileHeaderID(), AppString(STR_ERR_REPORT_READ)))
            iUserNotify::GetInstance()->Notify(1, u"%s", AppString(STR_REPORT_NOT_ENCRYPTED));
        cFCOReportHeader header;
        cFCOReport report;
        bool wasSigned = false;
        cKVUtil::LoadReport(path, header, report, keyFile.GetPublicKey(), wasSigned);
#ifdef KV_HAVE_TEXT_REPORT_VIEWER
        cTextReportViewer viewer(header, report);
        viewer.PrintReportToFile(u"-", mSettings->reportLevel);
#else
        throw eInternal(u"reportmode.cpp", __LINE__);
#endif
        return 0;
    } catch (const eError& e) {
        FlushText(eStream::Out);
        cKVUtil::DisplayError(e);
        return 1;
    }
}

} // namespace kvprint
