#include "app/appinit.h"
#include "app/apppackage.h"
#include "app/fcodatabasefile.h"
#include "app/fcoreport.h"
#include "app/headerinfo.h"

#include "core/crashhandler.h"
#include "core/errorreporter.h"
#include "core/fsservices.h"
#include "core/serializablestring.h"
#include "core/serializerimpl.h"
#include "core/timeutil.h"
#include "core/usernotify.h"
#include "fco/fcosetimpl.h"
#include "fco/fcospecattr.h"
#include "fco/fcospechelper.h"
#include "fco/fcospecimpl.h"
#include "fco/genreswitcher.h"
#include "fs/fsobject.h"
#include "fs/fspackage.h"
#include "fs/fspropdisplayer.h"
#include "ntfs/ntfspackage.h"
#include "reg/regpackage.h"

namespace {

TSTRING gExecutablePath;
TSTRING gExecutableDir;
int64_t gStartTime = 0;

template <class T>
void RegisterPlain()
{
    cSerializerImpl::RegisterType(T::GetClassTypeDesc(), &CreateTypedSerializable<T>);
}

template <class T>
void RegisterShared()
{
    cSerializerImpl::RegisterRefCountType(T::GetClassTypeDesc(), &CreateSerRefCountObj<T>);
}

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
    static const bool registered = [] {
        RegisterShared<cFSObject>();
        RegisterShared<cFCOSpecImpl>();
        RegisterShared<cFCOSpecAttr>();
        // RegObject, RegPropDisplayer and the access-control entry cNT31ACE.
        RegisterRegSerializableTypes();
        // NTFSObject and NTFSPropDisplayer (the entry is registered once).
        RegisterNTFSSerializableTypes();
        RegisterPlain<cFCODatabaseFile>();
        RegisterPlain<cErrorQueue>();
        RegisterPlain<cFCOName>();
        RegisterPlain<cFCOReport>();
        RegisterPlain<cFCOSetImpl>();
        RegisterPlain<cFCOSpecStopPointSet>();
        RegisterPlain<cFCOSpecNoChildren>();
        RegisterPlain<cSerializableNString>();
        RegisterPlain<cSerializableWString>();
        RegisterPlain<cHeaderInfo>();
        RegisterPlain<cFCODbHeader>();
        RegisterPlain<cFCOReportHeader>();
        RegisterPlain<cFSPropSet>();
        RegisterPlain<cFSPropDisplayer>();
        return true;
    }();
    (void)registered;
}
