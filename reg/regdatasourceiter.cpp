/*
 * Makes cRegObjects from registry names during a walk and checks, where asked, that the key or
 * value is really there. CreateObject and InitializeTypeInfo both lean on Exists, which opens the
 * key anew at each call and posts what fails to the iterator's error bucket. Deferring the type
 * information skips that lookup, so CreateObject then works from the name without touching the
 * registry.
 */
#include "reg/regdatasourceiter.h"
#include "core/coreerrors.h"
#include "reg/regnames.h"
#include "reg/regobject.h"
#include "reg/regutil.h"
#include "platform/win32registry.h"

namespace {

// An escaped name has "%@" for its own '+', so a plain '+' in front can only be the value marker;
// a null short name counts as a key.
bool IsValueName(const cFCOName& name)
{
    const TCHAR* shortName = name.GetShortName();
    return shortName && shortName[0] == u'+';
}

} // namespace

std::unique_ptr<iFCODataSourceIter> cRegDataSourceIter::CreateCopy() const
{
    auto copy = std::make_unique<cRegDataSourceIter>();
    copy->CopyBaseState(*this);
    return copy;
}

void cRegDataSourceIter::GetChildrenNames(const TSTRING& parent, std::list<TSTRING>& names)
{
    // Gathered apart and then moved to the end, so names already in the caller's list stay,
    // whatever GetChildrenNames does with its own.
    std::list<TSTRING> children;
    cRegUtil::GetChildrenNames(parent, children, GetErrorBucket());
    names.splice(names.end(), children);
}

// Whether the key, or the value, of the name is there: its key opens and,
// for a value, the value's length can be read. Each failure is posted; an
// open that fails names the object by its display text when asked to, else
// by the registry's own names.
bool cRegDataSourceIter::Exists(const cFCOName& name, bool displayName)
{
    const bool value = IsValueName(name);
    const TSTRING text = name.AsString();
    HKEY hive = nullptr;
    TSTRING hiveText, subkeyPath, valueName;
    const bool split = value ? cRegUtil::SplitValueName(text, hive, hiveText, subkeyPath, valueName, GetErrorBucket())
                             : cRegUtil::SplitKeyName(text, hive, hiveText, subkeyPath, GetErrorBucket());
    if (!split)
        return false;
    cScopedRegKey key;
    LSTATUS rc = RegOpenKeyExW(hive, subkeyPath.c_str(), 0, KEY_READ, key.Receive());
    if (rc != ERROR_SUCCESS) {
        const TSTRING display = displayName ? cRegNameTranslator::GetInstance().ToStringDisplay(name, false)
                                            : cRegUtil::MakeDisplayName(hiveText, subkeyPath, TSTRING());
        PostError(eWin32(u"RegOpenKeyEx", display.c_str(), static_cast<int>(rc), eError::NON_FATAL));
        return false;
    }
    if (value) {
        // With a null data pointer the call reports the size alone, so existence is tested without
        // reading the data.
        DWORD length = 0;
        rc = RegQueryValueExW(key.Get(), valueName.c_str(), nullptr, nullptr, nullptr, &length);
        if (rc != ERROR_SUCCESS) {
            const TSTRING display = cRegUtil::MakeDisplayName(hiveText, subkeyPath, valueName);
            PostError(eWin32(u"RegQueryValueEx", display.c_str(), static_cast<int>(rc), eError::NON_FATAL));
        }
    }
    return rc == ERROR_SUCCESS;
}

tRefHolder<iFCO> cRegDataSourceIter::CreateObject(const cFCOName& name, bool deferTypeInfo)
{
    if (!deferTypeInfo && !Exists(name, true))
        return nullptr;
    // AdoptRef takes over the count of 1 the object is created with; one more reference would keep
    // it from being freed.
    tRefHolder<cRegObject> object = AdoptRef(new cRegObject(name));
    cRegPropSet& props = object->Props();
    props.ObjectType().SetValue(IsValueName(name) ? cRegPropSet::TYPE_VALUE : cRegPropSet::TYPE_KEY);
    props.SetDefined(cRegPropSet::PROP_OBJECT_TYPE);
    return object;
}

bool cRegDataSourceIter::InitializeTypeInfo(iFCO* fco)
{
    auto* object = dynamic_cast<cRegObject*>(fco);
    if (!object)
        throw eInternal(u"regdatasourceiter", __LINE__);
    cRegPropSet& props = object->Props();
    if (props.GetValidVector().ContainsItem(cRegPropSet::PROP_OBJECT_TYPE))
        return true;
    // Type 0 is marked defined before the lookup, so a missing object ends as invalid and a second
    // call returns early without asking the registry again.
    props.ObjectType().SetValue(cRegPropSet::TYPE_INVALID);
    props.SetDefined(cRegPropSet::PROP_OBJECT_TYPE);
    if (Exists(object->GetName(), false))
        props.ObjectType().SetValue(IsValueName(object->GetName()) ? cRegPropSet::TYPE_VALUE : cRegPropSet::TYPE_KEY);
    return true;
}
