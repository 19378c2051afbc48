/*
 * Lists directories and makes NTFS objects from what the listing found. GetChildrenNames fills
 * mLevel with one entry for each name it adds; CreateListedObject takes an index into those
 * entries and gives the object its listing. InitializeTypeInfo then reads the attributes, which
 * SetTypeData keeps only if the listing is already in place. mLevel describes the last directory
 * listed, so an index is good only until the next GetChildrenNames on the same iterator.
 */
#include "ntfs/ntfsdatasourceiter.h"
#include "core/coreerrors.h"
#include "core/displayencoder.h"
#include "core/fsservices.h"
#include "core/winutil.h"
#include "ntfs/ntfsnames.h"
#include "ntfs/ntfsobject.h"
#include "platform/win32fs.h"

#include <algorithm>
#include <vector>

namespace {

TSTRING DisplayText(TSTRING text)
{
    cDisplayEncoder::For(cEncoder::DISPLAY).Encode(text);
    return text;
}

// Tests the length, the colon and the separator: "C:\" and "C:/" pass, "C:" does not.
bool IsDriveRoot(const TSTRING& text)
{
    return text.size() == 3 && text[1] == u':' && (text[2] == u'\\' || text[2] == u'/');
}

// Whether the directory is the root of a file system other than its
// parent's (and so is not to be entered): its device is not its parent's.
bool IsOtherFileSystem(const TSTRING& directory)
{
    if (IsDriveRoot(directory))
        return false;
    TSTRING dir = directory;
    while (!dir.empty() && (dir.back() == u'\\' || dir.back() == u'/'))
        dir.pop_back();
    size_t cut = dir.find_last_of(u"\\/");
    if (cut == TSTRING::npos)
        return false;
    // The parent keeps its separator: "C:\mnt\" is trimmed to "C:\mnt" and gives "C:\", the root,
    // where "C:" would mean the current directory of that drive.
    TSTRING parent = dir.substr(0, cut + 1);
    FILE_STATUS64 self, above;
    // If either status cannot be read, the directory counts as part of its parent's file system
    // and is listed.
    if (!GetFileStatusW(dir.c_str(), &self) || !GetFileStatusW(parent.c_str(), &above))
        return false;
    return self.device != above.device;
}

} // namespace

std::unique_ptr<iFCODataSourceIter> cNTFSDataSourceIter::CreateCopy() const
{
    auto copy = std::make_unique<cNTFSDataSourceIter>();
    copy->CopyBaseState(*this);
    // Sharing the pointer is enough: a new listing puts a fresh cLevel in place and leaves the old
    // one alone, so the copy's indices stay good.
    copy->mLevel = mLevel;
    return copy;
}

void cNTFSDataSourceIter::GetChildrenNames(const TSTRING& parent, std::list<TSTRING>& names)
{
    // Listing a directory can move its access time, so under DO_NOT_MODIFY_OBJECTS the time is
    // read first and put back at the end; if it could not be read, nothing is put back.
    bool keepAccessTime = (GetIterFlags() & DO_NOT_MODIFY_OBJECTS) != 0;
    WIN32_FILE_ATTRIBUTE_DATA before;
    bool haveTime = keepAccessTime && GetFileAttributesExW(parent.c_str(), GetFileExInfoStandard, &before);

    auto level = std::make_shared<cLevel>();
    // Set before the early return, so a directory that is not entered leaves an empty level
    // instead of the previous directory's entries.
    mLevel = level;
    if (IsOtherFileSystem(parent))
        return;
    // The listing of iFSServices::ReadDirectory, keeping what it read of
    // each entry.
    TSTRING prefix = parent;
    TrailingSeparator(prefix, true);
    const bool listed = ListDirectory(prefix, [&](const WIN32_FIND_DATAW& found, HANDLE search) {
        // The entry is kept, as 0 and 0, even when its status cannot be read; skipping it would
        // shift every later index against the names.
        cEntry entry{0, 0};
        FILE_STATUS64 status;
        if (GetFindFileStatus(search, &status)) {
            entry.device = status.device;
            entry.inode = status.inode;
        }
        // The size before push_back is this entry's index, so the pairs come out ascending, as the
        // binary search in CreateListedObject needs.
        if (found.cAlternateFileName[0])
            level->shortNames.emplace_back(static_cast<uint32_t>(level->entries.size()), found.cAlternateFileName);
        level->entries.push_back(entry);
        names.emplace_back(found.cFileName);
    });
    if (!listed) {
        PostError(eWin32(u"ReadDirectory", DisplayText(parent).c_str(), static_cast<int>(GetLastError()),
                         eError::NON_FATAL));
    }

    if (haveTime)
        cWin32Util::SetLastAccessTime(parent, &before.ftLastAccessTime, GetErrorBucket());
}

tRefHolder<iFCO> cNTFSDataSourceIter::CreateObject(const cFCOName& name, bool deferTypeInfo)
{
    tRefHolder<iFCO> fco = AdoptRef<iFCO>(new cNTFSObject(name));
    if (!deferTypeInfo && !InitializeTypeInfo(fco.Get()))
        return nullptr;
    return fco;
}

tRefHolder<iFCO> cNTFSDataSourceIter::CreateListedObject(const cFCOName& name, size_t entry)
{
    tRefHolder<cNTFSObject> fco = AdoptRef(new cNTFSObject(name));
    if (mLevel && entry < mLevel->entries.size()) {
        const cEntry& e = mLevel->entries[entry];
        cNTFSObject::cListing listing;
        listing.device = e.device;
        listing.inode = e.inode;
        const auto& shorts = mLevel->shortNames;
        // Finds the first pair whose index is not below the entry's. With pairs for 2 and 5, entry
        // 3 lands on 5, fails the equality test and gets no short name.
        auto found = std::lower_bound(shorts.begin(), shorts.end(), entry,
                                      [](const std::pair<uint32_t, TSTRING>& s, size_t at) { return s.first < at; });
        if (found != shorts.end() && found->first == entry)
            listing.shortName = found->second;
        fco->SetListing(listing);
    }
    return fco;
}

bool cNTFSDataSourceIter::InitializeTypeInfo(iFCO* fco)
{
    auto* object = dynamic_cast<cNTFSObject*>(fco);
    if (!object)
        return false;
    cNTFSPropSet& props = object->Props();
    // A type already set is kept, so repeated calls neither read the disk nor post an error again.
    if (props.GetValidVector().ContainsItem(cNTFSPropSet::PROP_OBJECT_TYPE))
        return true;
    const cNTFSNameTranslator& translator = cNTFSNameTranslator::GetInstance();
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(translator.ToStringAPI(object->GetName()).c_str(), GetFileExInfoStandard, &data)) {
        object->SetTypeData(data);
        bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        props.Flag(cNTFSPropSet::PROP_DIRECTORY).SetValue(directory ? 1 : 0);
        props.SetDefined(cNTFSPropSet::PROP_DIRECTORY);
        props.ObjectType().SetValue(directory ? cNTFSPropSet::TYPE_DIRECTORY : cNTFSPropSet::TYPE_FILE);
        props.SetDefined(cNTFSPropSet::PROP_OBJECT_TYPE);
        return true;
    }
    // Saved at once, since building the display text could change the last error.
    DWORD code = GetLastError();
    PostError(eWin32(u"GetFileAttributesEx", translator.ToStringDisplay(object->GetName()).c_str(),
                     static_cast<int>(code), eError::NON_FATAL));
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
        return false; // gone: no object
    // Other failures, such as denied access, still leave an object. Marking its type defined makes
    // later calls return early.
    props.ObjectType().SetValue(cNTFSPropSet::TYPE_INVALID);
    props.SetDefined(cNTFSPropSet::PROP_OBJECT_TYPE);
    return true;
}
