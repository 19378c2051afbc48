/*
 * Reads a key's or value's properties from the live registry into its cRegPropSet. Visit narrows
 * the wanted properties to a work set and, by object type, hands over to CalcKey or CalcValue,
 * which open the key, set what was asked for and mark it defined; CalcKey leaves the security
 * descriptor to CalcKeySecurity. A failed registry call is posted and ends the work on that
 * object. The class, descriptor and data buffers are members reused from visit to visit, so one
 * calculator cannot serve two visits at once.
 */
#include "reg/regpropcalc.h"
#include "core/archive.h"
#include "core/coreerrors.h"
#include "core/debug.h"
#include "core/errorbucket.h"
#include "core/timeutil.h"
#include "core/winutil.h"
#include "fco/signature.h"
#include "reg/regerrors.h"
#include "reg/regutil.h"

#include <vector>

namespace {

const TCHAR kSecurityPrivilege[] = u"SeSecurityPrivilege";

// The privilege is held by the process, not by one calculator.
cCalcPrivileges& Privileges()
{
    static cCalcPrivileges privileges{kSecurityPrivilege};
    return privileges;
}

bool HoldsSecurity() { return Privileges().Held(0); }

} // namespace

cRegPropCalc::cRegPropCalc() { Privileges().AddCalculator(); }

cRegPropCalc::~cRegPropCalc() { Privileges().RemoveCalculator(); }

bool cRegPropCalc::HasSecurityPrivilege() { return HoldsSecurity(); }

void cRegPropCalc::AcquirePrivileges()
{
    // Request's result gates the message, so a visit for which it returns false posts nothing even
    // when the privilege is missing.
    if (Privileges().Request() && !HoldsSecurity())
        Post(eRegPropCalcSecnamePriv(TSTRING(), eError::NON_FATAL));
}

void cRegPropCalc::Visit(cRegObject* object)
{
    AcquirePrivileges();
    cDebug d("cRegPropCalc::Visit");
    d.TraceDetail("Visiting %s\n", object->GetName().AsString());

    cRegPropSet& props = object->Props();
    cFCOPropVector work(mPropVector);
    // Drops the properties that are already valid: from wanted {owner, group} and valid {group,
    // dacl}, the AND gives {group} and the XOR leaves {owner}.
    if (mExistingPropsMode == PROP_LEAVE)
        work ^= work & props.GetValidVector();
    const TSTRING name = object->GetName().AsString();

    switch (props.ObjectType().GetValue()) {
    case cRegPropSet::TYPE_KEY:
        // A key has no data, so requested value properties are marked undefined. The loop relies
        // on the indexes from PROP_DATA_TYPE to PROP_HAVAL being consecutive.
        for (int i = cRegPropSet::PROP_DATA_TYPE; i <= cRegPropSet::PROP_HAVAL; ++i)
            if (work.ContainsItem(i))
                props.SetUndefined(i);
        CalcKey(name, props, work);
        break;
    case cRegPropSet::TYPE_VALUE:
        // The mirror case: requested key properties, PROP_CLASS to PROP_SACL, do not apply to a
        // value.
        for (int i = cRegPropSet::PROP_CLASS; i <= cRegPropSet::PROP_SACL; ++i)
            if (work.ContainsItem(i))
                props.SetUndefined(i);
        CalcValue(name, props, work);
        break;
    // An object of invalid type is left untouched: nothing is read, set or undefined.
    default:
        break;
    }
}

void cRegPropCalc::CalcKey(const TSTRING& name, cRegPropSet& props, const cFCOPropVector& work)
{
    HKEY hive = nullptr;
    TSTRING hiveText, subkeyPath;
    if (!cRegUtil::SplitKeyName(name, hive, hiveText, subkeyPath, mBucket))
        return;
    const TSTRING display = cRegUtil::MakeDisplayName(hiveText, subkeyPath, TSTRING());
    const bool security = HoldsSecurity();
    cScopedRegKey key;
    // Reading a SACL needs ACCESS_SYSTEM_SECURITY on the handle. Windows refuses the open when
    // that right is asked for without the privilege, so it is added only when held.
    LSTATUS rc = RegOpenKeyExW(hive, subkeyPath.c_str(), 0, security ? ACCESS_SYSTEM_SECURITY | KEY_READ : KEY_READ,
                               key.Receive());
    if (rc != ERROR_SUCCESS) {
        Post(u"RegOpenKeyEx", display, static_cast<DWORD>(rc));
        return;
    }

    DWORD classLength = std::size(mClassBuffer);
    DWORD subkeys = 0, maxSubkeyName = 0, maxClass = 0, values = 0, maxValueName = 0, maxValueData = 0;
    DWORD sdLength = 0;
    FILETIME lastWrite{0, 0};
    TCHAR* classText = mClassBuffer;
    std::vector<TCHAR> longClass;
    rc = RegQueryInfoKeyW(key.Get(), classText, &classLength, nullptr, &subkeys, &maxSubkeyName, &maxClass, &values,
                          &maxValueName, &maxValueData, &sdLength, &lastWrite);
    // The class name did not fit the member buffer. The second call gets the reported length plus
    // one for the closing zero, and fetches the counts again so that they come from the same call
    // as the name.
    if (rc == ERROR_MORE_DATA || rc == ERROR_INSUFFICIENT_BUFFER) {
        longClass.resize(static_cast<size_t>(classLength) + 1);
        classText = longClass.data();
        classLength = static_cast<DWORD>(longClass.size());
        rc = RegQueryInfoKeyW(key.Get(), classText, &classLength, nullptr, &subkeys, &maxSubkeyName, &maxClass, &values,
                              &maxValueName, &maxValueData, &sdLength, &lastWrite);
    }
    if (rc != ERROR_SUCCESS) {
        Post(u"RegQueryInfoKey", display, static_cast<DWORD>(rc));
        return;
    }

    if (work.ContainsItem(cRegPropSet::PROP_CLASS)) {
        // On success classLength no longer counts the closing zero, so the text is taken at
        // exactly this length.
        props.Class().SetValue(TSTRING(classText, classLength));
        props.SetDefined(cRegPropSet::PROP_CLASS);
    }
    const struct {
        int index;
        DWORD value;
    } counts[] = {
        {cRegPropSet::PROP_NUM_SUBKEYS, subkeys},      {cRegPropSet::PROP_MAX_SUBKEY_NAME, maxSubkeyName},
        {cRegPropSet::PROP_MAX_CLASS_NAME, maxClass},  {cRegPropSet::PROP_NUM_VALUES, values},
        {cRegPropSet::PROP_MAX_VALUE_NAME, maxValueName}, {cRegPropSet::PROP_MAX_VALUE_DATA, maxValueData},
        {cRegPropSet::PROP_SD_SIZE, sdLength},
    };
    for (const auto& c : counts)
        if (work.ContainsItem(c.index)) {
            props.Int32(c.index).SetValue(static_cast<int32_t>(c.value));
            props.SetDefined(c.index);
        }
    if (work.ContainsItem(cRegPropSet::PROP_WRITE_TIME)) {
        // Stored as a 32-bit count of seconds, as databases hold it.
        props.WriteTime().SetValue(static_cast<int32_t>(cTimeUtil::FileTimeToTime(lastWrite)));
        props.SetDefined(cRegPropSet::PROP_WRITE_TIME);
    }

    // A SACL wanted alone without the privilege causes no descriptor read; with other parts wanted
    // the read goes ahead, and DescriptorPartsWanted is told whether the privilege is held.
    if (work.ContainsItem(cRegPropSet::PROP_SD_CONTROL) || work.ContainsItem(cRegPropSet::PROP_OWNER)
        || work.ContainsItem(cRegPropSet::PROP_GROUP) || work.ContainsItem(cRegPropSet::PROP_DACL)
        || (work.ContainsItem(cRegPropSet::PROP_SACL) && security))
        CalcKeySecurity(key.Get(), display, sdLength, props, work);
}

void cRegPropCalc::CalcKeySecurity(HKEY key, const TSTRING& display, DWORD length, cRegPropSet& props,
                                   const cFCOPropVector& work)
{
    std::vector<BYTE> allocated;
    BYTE* buffer = mDescriptorBuffer;
    // The size comes from RegQueryInfoKey. For a descriptor that fits, the whole member buffer is
    // offered, leaving room if it has grown since; a larger one gets exactly the reported size.
    if (length > sizeof mDescriptorBuffer) {
        allocated.resize(length);
        buffer = allocated.data();
    } else {
        length = sizeof mDescriptorBuffer;
    }
    const cDescriptorProps parts{cRegPropSet::PROP_SD_CONTROL, props.Int32(cRegPropSet::PROP_SD_CONTROL),
                                 cRegPropSet::PROP_OWNER,      props.Owner(),
                                 cRegPropSet::PROP_GROUP,      props.Group(),
                                 cRegPropSet::PROP_DACL,       props.Dacl(),
                                 cRegPropSet::PROP_SACL,       props.Sacl()};
    const SECURITY_INFORMATION requested = DescriptorPartsWanted(work, parts, HoldsSecurity());
    LSTATUS rc = RegGetKeySecurity(key, requested, buffer, &length);
    if (rc != ERROR_SUCCESS) {
        Post(u"RegGetKeySecurity", display, static_cast<DWORD>(rc));
        return;
    }
    TakeDescriptorProps(buffer, requested, work, props, parts, display);
}

void cRegPropCalc::CalcValue(const TSTRING& name, cRegPropSet& props, const cFCOPropVector& work)
{
    HKEY hive = nullptr;
    TSTRING hiveText, subkeyPath, valueName;
    if (!cRegUtil::SplitValueName(name, hive, hiveText, subkeyPath, valueName, mBucket))
        return;
    const TSTRING display = cRegUtil::MakeDisplayName(hiveText, subkeyPath, valueName);
    cScopedRegKey key;
    LSTATUS rc = RegOpenKeyExW(hive, subkeyPath.c_str(), 0, KEY_READ, key.Receive());
    if (rc != ERROR_SUCCESS) {
        Post(u"RegOpenKeyEx", display, static_cast<DWORD>(rc));
        return;
    }
    DWORD length = 0, type = 0;
    // The first call asks for the size alone, the second for type and data. The second is told the
    // size just reported, so a value that grew in between fails with ERROR_MORE_DATA and is
    // posted.
    rc = RegQueryValueExW(key.Get(), valueName.c_str(), nullptr, nullptr, nullptr, &length);
    std::vector<BYTE> allocated;
    BYTE* data = mDataBuffer;
    if (rc == ERROR_SUCCESS) {
        if (length > sizeof mDataBuffer) {
            allocated.resize(length);
            data = allocated.data();
        }
        rc = RegQueryValueExW(key.Get(), valueName.c_str(), nullptr, &type, data, &length);
    }
    // The data is in memory now, so the key is not held open while hashing.
    key.Reset();
    if (rc != ERROR_SUCCESS) {
        Post(u"RegQueryValueEx", display, static_cast<DWORD>(rc));
        return;
    }

    if (work.ContainsItem(cRegPropSet::PROP_DATA_TYPE)) {
        props.Int32(cRegPropSet::PROP_DATA_TYPE).SetValue(static_cast<int32_t>(type));
        props.SetDefined(cRegPropSet::PROP_DATA_TYPE);
    }
    if (work.ContainsItem(cRegPropSet::PROP_DATA_LENGTH)) {
        props.Int32(cRegPropSet::PROP_DATA_LENGTH).SetValue(static_cast<int32_t>(length));
        props.SetDefined(cRegPropSet::PROP_DATA_LENGTH);
    }

    // All requested hashes in one pass over the data, read in place.
    cArchiveHashRunner runner;
    cFCOPropVector hashes(32);
    for (int i = cRegPropSet::PROP_CRC32; i <= cRegPropSet::PROP_HAVAL; ++i)
        if (work.ContainsItem(i)) {
            // The property's own signature is handed over and filled in place, so nothing is
            // copied back.
            runner.AddSig(props.Signature(i));
            hashes.AddItem(i);
        }
    if (hashes.IsEmpty())
        return;
    cFixedMemArchive archive(data, static_cast<int>(length));
    archive.Seek(0, cBidirArchive::BEGINNING);
    runner.CalculateSignatures(archive);
    // Marked defined after the pass, so an error raised by the hashing does not mark them.
    for (int i = cRegPropSet::PROP_CRC32; i <= cRegPropSet::PROP_HAVAL; ++i)
        if (hashes.ContainsItem(i))
            props.SetDefined(i);
}
