/*
 * Feeds a directory walk with the names under a parent and with objects whose type comes from one
 * status call. CreateObject builds an object and, unless told to defer, passes it straight to
 * InitializeTypeInfo; a deferred one goes through InitializeTypeInfo later. Both share
 * mStartDevice, which decides whether an object on another device is skipped. Failures are posted
 * as non-fatal errors, so the walk goes on.
 */
#include "fs/fsdatasourceiter.h"
#include "core/coreerrors.h"
#include "core/fsservices.h"
#include "core/usernotify.h"
#include "fs/fserrors.h"
#include "fs/fsfactory.h"
#include "fs/fsnametranslator.h"
#include "fs/fsobject.h"
#include "fs/fspackage.h"
#include "platform/format.h"
#include "platform/win32base.h"

#include <vector>

std::unique_ptr<iFCODataSourceIter> cFSDataSourceIter::CreateCopy() const
{
    auto copy = std::make_unique<cFSDataSourceIter>();
    copy->CopyBaseState(*this);
    copy->mStartDevice = mStartDevice;
    return copy;
}

void cFSDataSourceIter::GetChildrenNames(const TSTRING& parent, std::list<TSTRING>& names)
{
    std::vector<TSTRING> entries;
    if (!iFSServices::GetInstance().ReadDirectory(parent, entries, false)) {
        // The entries listed before the failure stay; the error says that the
        // listing is not complete, so that the missing ones are not taken for
        // removed objects.
        const DWORD code = GetLastError();
        // The error code is already saved, because building this text may itself change the
        // thread's last error.
        TSTRING message = cFSNameTranslator::GetInstance().ToStringDisplay(
            cFCOName(parent, &cUnixNameInfo::GetInstance()), false);
        TSTRING reason;
        FormatWin32ErrorText(reason, static_cast<int>(code));
        if (!reason.empty())
            message += u"\n" + reason;
        PostError(eFSDataSourceIterReadDir(message, eError::NON_FATAL));
    }
    names.insert(names.end(), entries.begin(), entries.end());
}

tRefHolder<iFCO> cFSDataSourceIter::CreateObject(const cFCOName& name, bool deferTypeInfo)
{
    tRefHolder<cFSObject> object = AdoptRef(new cFSObject(name));
    if (deferTypeInfo)
        return object;
    // Zero switches off the device test for this object, so a start point may lie on any device.
    // If its status fails, the value stays 0.
    mStartDevice = 0;
    if (!InitializeTypeInfo(object.Get()))
        return nullptr;
    mStartDevice = object->Props().Dev().GetValue();
    return object;
}

bool cFSDataSourceIter::InitializeTypeInfo(iFCO* fco)
{
    auto* object = dynamic_cast<cFSObject*>(fco);
    if (!object)
        throw eInternal(u"fsdatasourceiter", __LINE__);
    cFSPropSet& props = object->Props();
    // A type that is already valid means the status was filled in before, so no second call is
    // made.
    if (props.GetValidVector().ContainsItem(cFSPropSet::PROP_OBJECT_TYPE))
        return true;
    // The type becomes valid only with the status: an object skipped here
    // stays skipped when it is asked for again (by this iterator or a copy).
    props.ObjectType().SetValue(cFileStatInfo::TY_INVALID);

    const cFSNameTranslator& translator = cFSNameTranslator::GetInstance();
    cFileStatInfo status;
    try {
        iFSServices::GetInstance().Stat(translator.ToStringAPI(object->GetName()), status);
    } catch (eFSServices& e) {
        e.SetFatality(false);
        PostError(e);
        return false;
    }

    // With 5 kept, an object on device 7 is noted and refused, while one on 5 passes.
    if (mStartDevice != 0 && mStartDevice != static_cast<uint64_t>(status.dev)) {
        iUserNotify::GetInstance()->NotifyNormal(RuntimeFormat(FSString(STR_FS_DIFFERENT_FILESYSTEM)),
                                                 translator.ToStringDisplay(object->GetName(), false));
        return false;
    }

    props.SetFromStatus(status, cFSPropSet::StatusProps());
    return true;
}
