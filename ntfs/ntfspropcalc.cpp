#include "ntfs/ntfspropcalc.h"
#include "core/coreerrors.h"
#include "core/debug.h"
#include "core/errorbucket.h"
#include "core/winutil.h"
#include "fco/objectarchive.h"
#include "ntfs/ntfsnames.h"
#include "ntfs/ntfspackage.h"
#include "platform/lebytes.h"
#include "platform/win32fs.h"
#include "platform/win32security.h"
#include "platform/win32streams.h"

#include <algorithm>
#include <vector>

namespace {

// Privileges are held by the process, not by one calculator.
enum : size_t { SECURITY_PRIVILEGE = 0, BACKUP_PRIVILEGE = 1 };

cCalcPrivileges& Privileges()
{
    static cCalcPrivileges privileges{u"SeSecurityPrivilege", u"SeBackupPrivilege"};
    return privileges;
}

const cTypeDesc kVisitorType(u"NTFSVisitor");

// Seconds since 1970 of a FILETIME.
int64_t UnixSeconds(const FILETIME& t)
{
    int64_t v = static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    return (v - 116444736000000000LL) / 10000000LL;
}

bool IsZero(const FILETIME& t) { return t.dwLowDateTime == 0 && t.dwHighDateTime == 0; }

bool IsDriveRoot(const TSTRING& api) { return api.size() == 3 && api[1] == u':' && api[2] == u'\\'; }

const int kDataHashes[] = {cNTFSPropSet::PROP_CRC32, cNTFSPropSet::PROP_MD5, cNTFSPropSet::PROP_SHA,
                           cNTFSPropSet::PROP_HAVAL};
const int kStreamHashes[] = {cNTFSPropSet::PROP_STREAM_CRC32, cNTFSPropSet::PROP_STREAM_MD5,
                             cNTFSPropSet::PROP_STREAM_SHA, cNTFSPropSet::PROP_STREAM_HAVAL};
// What is read through the open object: content and security descriptor.
const int kContentAndSecurity[] = {
    cNTFSPropSet::PROP_CRC32,        cNTFSPropSet::PROP_MD5,          cNTFSPropSet::PROP_SHA,
    cNTFSPropSet::PROP_HAVAL,        cNTFSPropSet::PROP_STREAM_CRC32, cNTFSPropSet::PROP_STREAM_MD5,
    cNTFSPropSet::PROP_STREAM_SHA,   cNTFSPropSet::PROP_STREAM_HAVAL, cNTFSPropSet::PROP_STREAM_COUNT,
    cNTFSPropSet::PROP_SD_SIZE,      cNTFSPropSet::PROP_SD_CONTROL,   cNTFSPropSet::PROP_OWNER,
    cNTFSPropSet::PROP_GROUP,        cNTFSPropSet::PROP_DACL,         cNTFSPropSet::PROP_SACL};

bool Wants(const cFCOPropVector& work, const int (&indices)[4])
{
    for (int i : indices)
        if (work.ContainsItem(i))
            return true;
    return false;
}

// Reads exactly count bytes of the backup run; false on a failing or short
// read (the last error then says why; ERROR_HANDLE_EOF for a short one).
bool ReadRun(HANDLE file, LPVOID* context, BYTE* buffer, DWORD count)
{
    DWORD got = 0;
    if (!BackupRead(file, buffer, count, &got, FALSE, FALSE, context))
        return false;
    if (got != count) {
        SetLastError(ERROR_HANDLE_EOF);
        return false;
    }
    return true;
}

// Reads an open object's backup run from its start: every stream after the
// unnamed data stream goes to feed as its raw record (header, name, data),
// and count is how many there were. False, with the last error set, when a
// read fails; the caller ends the run (context) either way.
template <class tFeed>
bool FeedStreams(HANDLE file, LPVOID* context, tFeed&& feed, int32_t& count)
{
    BYTE buffer[cArchiveHashRunner::BLOCK_SIZE];
    for (bool first = true;; first = false) {
        BYTE head[STREAM_ID_HEADER_SIZE];
        DWORD got = 0;
        if (!BackupRead(file, head, STREAM_ID_HEADER_SIZE, &got, FALSE, FALSE, context))
            return false;
        if (got == 0)
            return true; // the end of the run
        if (got != STREAM_ID_HEADER_SIZE) {
            SetLastError(ERROR_HANDLE_EOF);
            return false;
        }
        uint64_t dataSize = (static_cast<uint64_t>(le::Get32(head + 12)) << 32) | le::Get32(head + 8);
        DWORD nameSize = le::Get32(head + 16);
        if (!first)
            feed(head, STREAM_ID_HEADER_SIZE);
        for (DWORD left = nameSize; left > 0;) {
            DWORD n = std::min<DWORD>(left, sizeof buffer);
            if (!ReadRun(file, context, buffer, n))
                return false;
            if (!first)
                feed(buffer, n);
            left -= n;
        }
        if (first && dataSize > 0) {
            DWORD low = 0, high = 0;
            if (!BackupSeek(file, static_cast<DWORD>(dataSize & 0xFFFFFFFF), static_cast<DWORD>(dataSize >> 32), &low,
                            &high, context))
                return false;
            continue;
        }
        for (uint64_t left = dataSize; left > 0;) {
            DWORD n = static_cast<DWORD>(std::min<uint64_t>(left, sizeof buffer));
            if (!ReadRun(file, context, buffer, n))
                return false;
            feed(buffer, n);
            left -= n;
        }
        if (!first)
            ++count;
    }
}

} // namespace

cNTFSPropCalc::cNTFSPropCalc() { Privileges().AddCalculator(); }

cNTFSPropCalc::~cNTFSPropCalc() { Privileges().RemoveCalculator(); }

const cTypeDesc& cNTFSPropCalc::GetTypeDesc() const { return kVisitorType; }

bool cNTFSPropCalc::HasSecurityPrivilege() { return Privileges().Held(SECURITY_PRIVILEGE); }
bool cNTFSPropCalc::HasBackupPrivilege() { return Privileges().Held(BACKUP_PRIVILEGE); }

void cNTFSPropCalc::AcquirePrivileges()
{
    if (!Privileges().Request())
        return;
    if (!HasSecurityPrivilege())
        Post(eNTFSPropCalcSecnamePriv(TSTRING(), eError::NON_FATAL));
    if (!HasBackupPrivilege())
        Post(eNTFSPropCalcBackupPriv(TSTRING(), eError::NON_FATAL));
}

struct cNTFSPropCalc::cOpenObject {
    cObjectArchive archive;
    // The object that was listed (device and inode), where it is known.
    bool haveIdentity = false;
    cObjectArchive::cIdentity identity;
    bool IsOpen() const { return archive.IsOpen(); }
    HANDLE Handle() const { return archive.GetHandle(); }
};

void cNTFSPropCalc::Visit(cNTFSObject* object)
{
    cDebug d("cNTFSPropCalc::Visit");
    cNTFSPropSet& props = object->Props();
    cFCOPropVector work = mPropVector;
    if (mExistingPropsMode == PROP_LEAVE) {
        cFCOPropVector valid = props.GetValidVector();
        for (int i = 0; i < cNTFSPropSet::PROP_COUNT; ++i)
            if (valid.ContainsItem(i))
                work.RemoveItem(i);
    }
    const cNTFSNameTranslator& translator = cNTFSNameTranslator::GetInstance();
    const cFCOName& name = object->GetName();
    const TSTRING api = translator.ToStringAPI(name);
    const cDisplayName display(translator, name);
    d.TraceDebug("Visiting %s\n", api);

    if (props.GetValidVector().ContainsItem(cNTFSPropSet::PROP_OBJECT_TYPE)
        && props.ObjectType().GetValue() == cNTFSPropSet::TYPE_INVALID)
        return;
    AcquirePrivileges();

    // A listed object's attributes were read with its type, just now.
    const cNTFSObject::cListing* listing = object->GetListing();
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (listing && listing->haveData) {
        data = listing->data;
    } else if (!GetFileAttributesExW(api.c_str(), GetFileExInfoStandard, &data)) {
        Post(u"GetFileAttributesEx", display, GetLastError());
        return;
    }

    for (const cNTFSPropSet::cRow& row : cNTFSPropSet::Rows()) {
        if (row.attribute != 0 && work.ContainsItem(row.index)) {
            props.Flag(row.index).SetValue((data.dwFileAttributes & row.attribute) ? 1 : 0);
            props.SetDefined(row.index);
        }
    }

    CalcTimes(props, work, data, api, display);

    if (work.ContainsItem(cNTFSPropSet::PROP_SIZE)) {
        props.Size().SetValue((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
        props.SetDefined(cNTFSPropSet::PROP_SIZE);
    }
    FILETIME accessBefore = data.ftLastAccessTime;

    bool directory = props.GetValidVector().ContainsItem(cNTFSPropSet::PROP_DIRECTORY)
                         ? props.Flag(cNTFSPropSet::PROP_DIRECTORY).GetValue() != 0
                         : (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;

    CalcContent(props, work, api, display, listing, directory);

    CalcShortName(props, work, api, display, name, listing);

    if (mCalcFlags & CALC_KEEP_ACCESS_TIME)
        cWin32Util::SetLastAccessTime(api, &accessBefore, mBucket);
    object->DropListing();
}

// The times, as full 64-bit seconds, from the attributes read, or from the
// status where the object's times were not all known.
void cNTFSPropCalc::CalcTimes(cNTFSPropSet& props, const cFCOPropVector& work, const WIN32_FILE_ATTRIBUTE_DATA& data,
                              const TSTRING& api, const cDisplayName& display)
{
    bool wantTimes = work.ContainsItem(cNTFSPropSet::PROP_CREATE_TIME)
                     || work.ContainsItem(cNTFSPropSet::PROP_ACCESS_TIME)
                     || work.ContainsItem(cNTFSPropSet::PROP_WRITE_TIME);
    if (!wantTimes)
        return;
    int64_t create = 0, access = 0, write = 0;
    if (!IsZero(data.ftCreationTime) && !IsZero(data.ftLastAccessTime) && !IsZero(data.ftLastWriteTime)) {
        create = UnixSeconds(data.ftCreationTime);
        access = UnixSeconds(data.ftLastAccessTime);
        write = UnixSeconds(data.ftLastWriteTime);
    } else {
        // The status, where the object's times were not all known: the
        // creation time is then the modification time, never the change
        // time (putting back an access time changes that).
        FILE_STATUS64 st;
        if (GetFileStatusW(api.c_str(), &st)) {
            create = st.modificationTime;
            access = st.accessTime;
            write = st.modificationTime;
        } else {
            Post(u"stat", display, GetLastError());
            return;
        }
    }
    const std::pair<int, int64_t> times[] = {{cNTFSPropSet::PROP_CREATE_TIME, create},
                                             {cNTFSPropSet::PROP_ACCESS_TIME, access},
                                             {cNTFSPropSet::PROP_WRITE_TIME, write}};
    for (const auto& t : times) {
        if (work.ContainsItem(t.first)) {
            props.Time(t.first).SetValue(t.second);
            props.SetDefined(t.first);
        }
    }
}

// The descriptor, the data hashes and the streams, read through the listed
// object where it can be opened as listed, else by name.
void cNTFSPropCalc::CalcContent(cNTFSPropSet& props, const cFCOPropVector& work, const TSTRING& api,
                                const cDisplayName& display, const cNTFSObject::cListing* listing, bool directory)
{
    // A listed file is opened once, without following a link, and only as
    // the object listed; its descriptor, data and streams are read through
    // that one handle. What cannot be opened so is read by name.
    cOpenObject open;
    if (listing && !directory)
        OpenAsListed(*listing, work, api, open);

    if (open.archive.Replaced()) {
        // Another object took the name since the listing: nothing of it is
        // taken for the object listed.
        for (int i : kContentAndSecurity)
            if (work.ContainsItem(i))
                props.InvalidateProp(i);
    } else {
        CalcSecurity(props, work, api, display, open);
        if (directory) {
            for (const int* list : {kDataHashes, kStreamHashes})
                for (int k = 0; k < 4; ++k)
                    if (work.ContainsItem(list[k]))
                        props.SetUndefined(list[k]);
        } else {
            CalcDataHashes(props, work, api, open);
            CalcStreams(props, work, api, display, open);
        }
    }
    open.archive.Close();
}

// The short name; a drive's root has no name of its own. A listing read it
// with the name.
void cNTFSPropCalc::CalcShortName(cNTFSPropSet& props, const cFCOPropVector& work, const TSTRING& api,
                                  const cDisplayName& display, const cFCOName& name,
                                  const cNTFSObject::cListing* listing)
{
    if (!work.ContainsItem(cNTFSPropSet::PROP_MSDOS_NAME) || IsDriveRoot(api))
        return;
    if (listing) {
        props.MsDosName().SetValue(listing->shortName.empty() ? TSTRING(name.GetShortName()) : listing->shortName);
        props.SetDefined(cNTFSPropSet::PROP_MSDOS_NAME);
    } else {
        WIN32_FIND_DATAW find;
        cScopedFindHandle search(FindFirstFileW(api.c_str(), &find));
        if (search) {
            search.Reset();
            TSTRING shortName = find.cAlternateFileName[0] ? TSTRING(find.cAlternateFileName) : TSTRING(find.cFileName);
            props.MsDosName().SetValue(shortName);
            props.SetDefined(cNTFSPropSet::PROP_MSDOS_NAME);
        } else {
            Post(u"FindFirstFile", display, GetLastError());
        }
    }
}

void cNTFSPropCalc::OpenAsListed(const cNTFSObject::cListing& listing, const cFCOPropVector& work,
                                 const TSTRING& api, cOpenObject& open)
{
    if (listing.device == 0 && listing.inode == 0)
        return;
    open.haveIdentity = true;
    open.identity = {listing.device, listing.inode};
    const int security[] = {cNTFSPropSet::PROP_SD_SIZE, cNTFSPropSet::PROP_SD_CONTROL, cNTFSPropSet::PROP_OWNER,
                            cNTFSPropSet::PROP_GROUP,   cNTFSPropSet::PROP_DACL,       cNTFSPropSet::PROP_SACL};
    const bool wantsContent = Wants(work, kDataHashes) || Wants(work, kStreamHashes)
                              || work.ContainsItem(cNTFSPropSet::PROP_STREAM_COUNT);
    const bool wantsSecurity = std::any_of(std::begin(security), std::end(security),
                                           [&](int i) { return work.ContainsItem(i); });
    if (!wantsContent && !wantsSecurity)
        return;
    try {
        open.archive.OpenRead(api, &open.identity);
    } catch (eArchive& e) {
        open.archive.Close(); // else the steps after say why, by name
        if (open.archive.Replaced()) {
            e.SetFlags(e.GetFlags() | eError::NON_FATAL);
            Post(e);
        }
    }
}

void cNTFSPropCalc::CalcSecurity(cNTFSPropSet& props, const cFCOPropVector& work, const TSTRING& api,
                                 const cDisplayName& display, const cOpenObject& open)
{
    const int indices[] = {cNTFSPropSet::PROP_SD_SIZE, cNTFSPropSet::PROP_SD_CONTROL, cNTFSPropSet::PROP_OWNER,
                           cNTFSPropSet::PROP_GROUP,   cNTFSPropSet::PROP_DACL,       cNTFSPropSet::PROP_SACL};
    if (std::none_of(std::begin(indices), std::end(indices), [&](int i) { return work.ContainsItem(i); }))
        return;

    const cDescriptorProps parts{cNTFSPropSet::PROP_SD_CONTROL, props.SdControl(),
                                 cNTFSPropSet::PROP_OWNER,      props.Owner(),
                                 cNTFSPropSet::PROP_GROUP,      props.Group(),
                                 cNTFSPropSet::PROP_DACL,       props.Dacl(),
                                 cNTFSPropSet::PROP_SACL,       props.Sacl()};
    SECURITY_INFORMATION requested = DescriptorPartsWanted(work, parts, HasSecurityPrivilege());

    // The open object's own descriptor, where it is open (a link's is read
    // by name, as its volume keeps it).
    const HANDLE handle = open.IsOpen() && !open.archive.IsLink() ? open.Handle() : nullptr;
    auto read = [&](unsigned char* sd, DWORD room, DWORD& length) {
        return handle ? GetKernelObjectSecurity(handle, requested, sd, room, &length)
                      : GetFileSecurityW(api.c_str(), requested, sd, room, &length);
    };

    // Into the calculator's own buffer first: most descriptors fit, and one
    // call then does. A larger one is read into a buffer of its size; it may
    // grow between two calls, so it is measured again then.
    std::vector<unsigned char> big;
    unsigned char* sd = mDescriptor;
    DWORD room = sizeof mDescriptor;
    DWORD length = 0;
    for (int tries = 0;; ++tries) {
        if (read(sd, room, length))
            break;
        DWORD code = GetLastError();
        if (code == ERROR_ACCESS_DENIED && (requested & SACL_SECURITY_INFORMATION)) {
            requested &= ~DWORD(SACL_SECURITY_INFORMATION); // the rest may still be readable
            continue;
        }
        if (code != ERROR_INSUFFICIENT_BUFFER || tries == 4 || length <= room) {
            Post(u"GetFileSecurity", display, code);
            return;
        }
        big.resize(length);
        sd = big.data();
        room = length;
    }

    if (work.ContainsItem(cNTFSPropSet::PROP_SD_SIZE)) {
        props.SdSize().SetValue(static_cast<int32_t>(length));
        props.SetDefined(cNTFSPropSet::PROP_SD_SIZE);
    }
    TakeDescriptorProps(sd, requested, work, props, parts, display);
}

void cNTFSPropCalc::CalcDataHashes(cNTFSPropSet& props, const cFCOPropVector& work, const TSTRING& api,
                                   cOpenObject& open)
{
    if (!Wants(work, kDataHashes))
        return;
    mRunner.ClearSigs();
    for (int i : kDataHashes)
        if (work.ContainsItem(i))
            mRunner.AddSig(props.Signature(i));
    try {
        if (!open.IsOpen())
            open.archive.OpenRead(api, open.haveIdentity ? &open.identity : nullptr);
        mRunner.CalculateSignatures(open.archive);
    } catch (eArchive& e) {
        // Nothing half read counts as a hash value.
        for (int i : kDataHashes)
            if (work.ContainsItem(i))
                props.InvalidateProp(i);
        e.SetFlags(e.GetFlags() | eError::NON_FATAL);
        Post(e);
        return;
    }
    for (int i : kDataHashes)
        if (work.ContainsItem(i))
            props.SetDefined(i);
}

void cNTFSPropCalc::CalcStreams(cNTFSPropSet& props, const cFCOPropVector& work, const TSTRING& api,
                                const cDisplayName& display, const cOpenObject& open)
{
    bool collect = Wants(work, kStreamHashes);
    if (!HasBackupPrivilege() || (!collect && !work.ContainsItem(cNTFSPropSet::PROP_STREAM_COUNT)))
        return;
    // The object already open serves, and stays open; else it is opened by
    // name for this.
    cScopedHandle own;
    if (!open.IsOpen()) {
        own.Reset(CreateFileW(api.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!own) {
            Post(u"OpenFile", display, GetLastError());
            return;
        }
    }
    const HANDLE file = open.IsOpen() ? open.Handle() : own.Get();

    // Every stream after the unnamed data stream, its raw record (header,
    // name, data) fed to the requested hashes in one pass.
    std::vector<iSignature*> signatures;
    for (int i : kStreamHashes)
        if (work.ContainsItem(i)) {
            signatures.push_back(props.Signature(i));
            signatures.back()->Init();
        }
    auto feed = [&](const BYTE* bytes, DWORD n) {
        for (iSignature* s : signatures)
            s->Update(bytes, static_cast<int32_t>(n));
    };

    LPVOID context = nullptr;
    int32_t count = 0;
    const bool failed = !FeedStreams(file, &context, feed, count);
    DWORD code = GetLastError();
    BackupRead(file, nullptr, 0, nullptr, TRUE, FALSE, &context);
    own.Reset();

    if (failed) {
        for (int i : kStreamHashes)
            if (work.ContainsItem(i))
                props.InvalidateProp(i);
        props.InvalidateProp(cNTFSPropSet::PROP_STREAM_COUNT);
        Post(u"BackupRead", display, code);
        return;
    }
    for (iSignature* s : signatures)
        s->Finit();
    for (int i : kStreamHashes) {
        if (!work.ContainsItem(i))
            continue;
        if (count == 0)
            props.SetUndefined(i);
        else
            props.SetDefined(i);
    }
    if (work.ContainsItem(cNTFSPropSet::PROP_STREAM_COUNT)) {
        props.StreamCount().SetValue(count);
        props.SetDefined(cNTFSPropSet::PROP_STREAM_COUNT);
    }
}
