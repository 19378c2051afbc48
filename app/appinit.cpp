#include "app/appinit.h"
#include "app/apppackage.h"
#include "app/fcodatabasefile.h"
#include "app/fcoreport.h"
#include "app/headerinfo.h"

#include "core/corepackage.h"
#include "core/crashhandler.h"
#include "core/errorreporter.h"
#include "core/fsservices.h"
#include "core/serializerimpl.h"
#include "core/timeutil.h"
#include "core/usernotify.h"
#include "fco/fcopackage.h"
#include "fco/genreswitcher.h"
#include "fs/fspackage.h"
#include "ntfs/ntfspackage.h"
#include "reg/regpackage.h"

namespace {

TSTRING gExecutablePath;
TSTRING gExecutableDir;
int64_t gStartTime = 0;

} // namespace

struct cAppInit::tBody {
    std::unique_ptr<cWin32FSServices> services;
    cUserNotifyStdout notifier{0};
    cErrorTracer tracer;
    cErrorReporter reporter;
    // What Init replaced, put back when this object goes.
    iFSServices* previousServices = nullptr;
    iUserNotify* previousNotifier = nullptr;
    bool installed = false;
};

cAppInit::cAppInit() : mBody(new tBody)
{
    cNTFSPackage::GetInstance();
    cRegPackage::GetInstance();
    cFSPackage::GetInstance();
}

cAppInit::~cAppInit()
{
    if (!mBody->installed)
        return;
    if (&iFSServices::GetInstance() == mBody->services.get())
        iFSServices::SetInstance(mBody->previousServices);
    if (iUserNotify::GetInstance() == &mBody->notifier)
        iUserNotify::SetInstance(mBody->previousNotifier);
}

void cAppInit::Init()
{
    cAppLibPackage::GetInstance();

    if (!mBody->installed) {
        mBody->previousServices = &iFSServices::GetInstance();
        mBody->previousNotifier = iUserNotify::GetInstance();
        mBody->services = std::make_unique<cWin32FSServices>();
        mBody->installed = true;
    }
    iFSServices::SetInstance(mBody->services.get());

    TSTRING path;
    if (mBody->services->GetExecutablePath(path) && !path.empty()) {
        gExecutablePath = path;
        size_t slash = path.rfind(u'/');
        gExecutableDir = slash == TSTRING::npos ? path : path.substr(0, slash);
    } else {
        gExecutablePath.clear();
        gExecutableDir.clear();
    }

    gStartTime = cTimeUtil::Now();

    cGenreSwitcher& genres = cGenreSwitcher::GetInstance();
    genres.SelectGenre(genres.GetDefaultGenre());

    iUserNotify::SetInstance(&mBody->notifier);
    mBody->notifier.SetVerbosity(1);

    RegisterAppSerializableTypes();

    mBody->tracer.SetChild(&mBody->reporter);
    SetChild(&mBody->tracer);

    cCrashReporter::GetInstance();
    InstallNewHandler();
}

TSTRING cAppInit::GetExecutablePath() { return gExecutablePath; }
TSTRING cAppInit::GetExecutableDir() { return gExecutableDir; }
int64_t cAppInit::GetStartTime() { return gStartTime; }

void RegisterAppSerializableTypes()
{
    // Each library's own types: the error queue and the text payloads
    // (core); rules, rule attributes, names, sets, stop points and the
    // access-control entry (object model); each genre's object, property set
    // and displayer. Then the application's own: the database file, the
    // report and the headers. Every call registers once per process.
    RegisterCoreTypes();
    RegisterFCOTypes();
    RegisterFSTypes();
    RegisterRegTypes();
    RegisterNTFSTypes();
    RegisterTypesOnce(tPlainTypes<cFCODatabaseFile, cFCOReport, cHeaderInfo, cFCODbHeader, cFCOReportHeader>{});
}
