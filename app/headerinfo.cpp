/*
 * Stores and restores the records that say where a data file came from and what each genre in it
 * holds. The Read and Write of a class walk the same fields in the same order, and the stream does
 * not name them, so the two must change together. The fill functions combine what the caller knows
 * about a run with what the host reports about itself. A genre header owns its displayer, which is
 * why its copy operations clone.
 */
#include "app/headerinfo.h"
#include "app/kvutil.h"

#include "core/coreerrors.h"
#include "core/serializer.h"
#include "fco/fcopropdisplayer.h"

// The derived forms inherit Read and Write, so they share their base's layout and differ by type
// name. A higher version here also needs the limit in the matching Read raised.
KV_DEFINE_TYPEDSERIALIZABLE(cHeaderInfo, u"cHeaderInfo", 1)
KV_DEFINE_TYPEDSERIALIZABLE(cFCODbHeader, u"cFCODbHeader", 1)
KV_DEFINE_TYPEDSERIALIZABLE(cFCOReportHeader, u"cFCOReportHeader", 1)
KV_DEFINE_TYPEDSERIALIZABLE(cGenreHeaderInfo, u"cGenreHeaderInfo", 1)
KV_DEFINE_TYPEDSERIALIZABLE(cFCODbGenreHeader, u"cFCODbGenreHeader", 1)
KV_DEFINE_TYPEDSERIALIZABLE(cFCOReportGenreHeader, u"cFCOReportGenreHeader", 1)

namespace {

const TCHAR* const kHeaderRead = u"cHeaderInfo Read";

} // namespace

void cHeaderInfo::Clear()
{
    mSystemName.clear();
    mPolicyFilename.clear();
    mConfigFilename.clear();
    mDBFilename.clear();
    mCommandLineParams.clear();
    mCreator.clear();
    mIPAddress.clear();
    mHostID.clear();
    mCreationTime = 0;
    mLastDBUpdateTime = 0;
}

void cHeaderInfo::Read(iSerializer* serializer, int32_t version)
{
    // Checked before any field is touched, so a refused record leaves the object as it was.
    if (version > 1)
        throw eSerializerVersionMismatch(kHeaderRead);
    for (TSTRING* field : {&mSystemName, &mPolicyFilename, &mConfigFilename, &mDBFilename, &mCommandLineParams,
                           &mCreator, &mIPAddress, &mHostID})
        serializer->ReadString(*field);
    // Fields are replaced as they arrive; an error part-way leaves the earlier ones already
    // changed.
    serializer->ReadInt64(mCreationTime);
    serializer->ReadInt64(mLastDBUpdateTime);
}

void cHeaderInfo::Write(iSerializer* serializer) const
{
    for (const TSTRING* field : {&mSystemName, &mPolicyFilename, &mConfigFilename, &mDBFilename,
                                 &mCommandLineParams, &mCreator, &mIPAddress, &mHostID})
        serializer->WriteString(*field);
    serializer->WriteInt64(mCreationTime);
    serializer->WriteInt64(mLastDBUpdateTime);
}

// Defined here and not in the header, where iFCOPropDisplayer is just declared: a unique_ptr needs
// the full type to delete what it holds.
cGenreHeaderInfo::cGenreHeaderInfo() = default;

cGenreHeaderInfo::cGenreHeaderInfo(const cGenreHeaderInfo& other)
    : mDisplayer(other.mDisplayer ? other.mDisplayer->Clone() : nullptr), mObjectsScanned(other.mObjectsScanned)
{
}

cGenreHeaderInfo& cGenreHeaderInfo::operator=(const cGenreHeaderInfo& other)
{
    if (this != &other) {
        // The clone is made before the old displayer is released, so if cloning throws, this
        // header is unchanged.
        mDisplayer = other.mDisplayer ? other.mDisplayer->Clone() : nullptr;
        mObjectsScanned = other.mObjectsScanned;
    }
    return *this;
}

cGenreHeaderInfo::~cGenreHeaderInfo() = default;

void cGenreHeaderInfo::SetPropDisplayer(std::unique_ptr<iFCOPropDisplayer> displayer)
{
    mDisplayer = std::move(displayer);
}

void cGenreHeaderInfo::Read(iSerializer* serializer, int32_t version)
{
    if (version > 1)
        throw eSerializerVersionMismatch(kHeaderRead);
    int32_t hasDisplayer = 0;
    serializer->ReadInt32(hasDisplayer);
    // The reset matters when a header object is reused: an earlier displayer must not survive a
    // record that has none.
    if (hasDisplayer == 1)
        mDisplayer.reset(ReadAndCreateObjectAs<iFCOPropDisplayer>(serializer));
    else
        mDisplayer.reset();
    serializer->ReadInt32(mObjectsScanned);
}

void cGenreHeaderInfo::Write(iSerializer* serializer) const
{
    if (mDisplayer) {
        serializer->WriteInt32(1);
        // Written with its type because the reader knows just the interface and must create the
        // concrete class from the stream.
        serializer->WriteObjectWithType(mDisplayer.get());
    } else {
        serializer->WriteInt32(0);
    }
    serializer->WriteInt32(mObjectsScanned);
}

void FillDbHeaderInfo(cHeaderInfo* header, const TSTRING& policyFile, const TSTRING& configFile,
                      const TSTRING& dbFile, const TSTRING& commandLine, int64_t creationTime,
                      int64_t lastUpdateTime)
{
    // With the host's values below, all ten fields are set, so the header needs no Clear first.
    // The pointer must not be null.
    header->SetPolicyFilename(policyFile);
    header->SetConfigFilename(configFile);
    header->SetDBFilename(dbFile);
    header->SetCommandLineParams(commandLine);
    header->SetCreationTime(creationTime);
    header->SetLastDBUpdateTime(lastUpdateTime);
    header->SetSystemName(cKVUtil::GetHostName());
    header->SetIPAddress(cKVUtil::GetHostIPAddress());
    header->SetCreator(cKVUtil::GetUserName());
    header->SetHostID(cKVUtil::GetHostID());
}

void FillReportHeaderInfo(cHeaderInfo* header, const TSTRING& policyFile, const TSTRING& configFile,
                          const TSTRING& dbFile, const TSTRING& commandLine, int64_t creationTime,
                          int64_t lastUpdateTime)
{
    // Forwarding keeps the two in step: a field added to FillDbHeaderInfo reaches reports as well.
    FillDbHeaderInfo(header, policyFile, configFile, dbFile, commandLine, creationTime, lastUpdateTime);
}
