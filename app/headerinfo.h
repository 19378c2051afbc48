// The header records that the database file and the report share: where,
// when, by whom and from what a file was made (cHeaderInfo and its two named
// forms), and the per-genre record (cGenreHeaderInfo and its two forms) that
// carries the genre's property displayer and an object count.
//
// Record of cHeaderInfo (serial version 1; strings in the archive format,
// integers big-endian): system name, policy file, configuration file,
// database file, command line, creator, IP address, host id, then int64
// creation time and int64 last update time (seconds since 1970 UTC; a last
// update of 0 means never). A stored version above 1 raises
// eSerializerVersionMismatch "cHeaderInfo Read".
//
// Record of cGenreHeaderInfo (serial version 1): int32 1 and the displayer
// as a typed object, or int32 0 without one; then int32 object count. On
// reading only the flag value 1 reads a displayer; a stored version above 1
// raises eSerializerVersionMismatch "cHeaderInfo Read".
#pragma once

#include "core/serializable.h"
#include "platform/tchar.h"

#include <cstdint>
#include <memory>

class iFCOPropDisplayer;

class cHeaderInfo : public iTypedSerializable {
    KV_DECLARE_TYPEDSERIALIZABLE(cHeaderInfo)
public:
    cHeaderInfo() { Clear(); }
    ~cHeaderInfo() override = default;
    cHeaderInfo(const cHeaderInfo&) = default;
    cHeaderInfo& operator=(const cHeaderInfo&) = default;

    // Every text "" and both times 0.
    void Clear();

    const TSTRING& GetSystemName() const { return mSystemName; }
    void SetSystemName(const TSTRING& v) { mSystemName = v; }
    const TSTRING& GetPolicyFilename() const { return mPolicyFilename; }
    void SetPolicyFilename(const TSTRING& v) { mPolicyFilename = v; }
    const TSTRING& GetConfigFilename() const { return mConfigFilename; }
    void SetConfigFilename(const TSTRING& v) { mConfigFilename = v; }
    const TSTRING& GetDBFilename() const { return mDBFilename; }
    void SetDBFilename(const TSTRING& v) { mDBFilename = v; }
    const TSTRING& GetCommandLineParams() const { return mCommandLineParams; }
    void SetCommandLineParams(const TSTRING& v) { mCommandLineParams = v; }
    const TSTRING& GetCreator() const { return mCreator; }
    void SetCreator(const TSTRING& v) { mCreator = v; }
    const TSTRING& GetIPAddress() const { return mIPAddress; }
    void SetIPAddress(const TSTRING& v) { mIPAddress = v; }
    const TSTRING& GetHostID() const { return mHostID; }
    void SetHostID(const TSTRING& v) { mHostID = v; }
    int64_t GetCreationTime() const { return mCreationTime; }
    void SetCreationTime(int64_t v) { mCreationTime = v; }
    int64_t GetLastDBUpdateTime() const { return mLastDBUpdateTime; }
    void SetLastDBUpdateTime(int64_t v) { mLastDBUpdateTime = v; }

    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;

private:
    TSTRING mSystemName;
    TSTRING mPolicyFilename;
    TSTRING mConfigFilename;
    TSTRING mDBFilename;
    TSTRING mCommandLineParams;
    TSTRING mCreator;
    TSTRING mIPAddress;
    TSTRING mHostID;
    int64_t mCreationTime = 0;
    int64_t mLastDBUpdateTime = 0;
};

// The header of a database file.
class cFCODbHeader : public cHeaderInfo {
    KV_DECLARE_TYPEDSERIALIZABLE(cFCODbHeader)
};

// The header written ahead of a report.
class cFCOReportHeader : public cHeaderInfo {
    KV_DECLARE_TYPEDSERIALIZABLE(cFCOReportHeader)
};

class cGenreHeaderInfo : public iTypedSerializable {
    KV_DECLARE_TYPEDSERIALIZABLE(cGenreHeaderInfo)
public:
    cGenreHeaderInfo();
    // Takes a clone of the other's displayer.
    cGenreHeaderInfo(const cGenreHeaderInfo& other);
    cGenreHeaderInfo& operator=(const cGenreHeaderInfo& other);
    ~cGenreHeaderInfo() override;

    // The displayer (owned by the header), or null when there is none.
    iFCOPropDisplayer* GetPropDisplayer() { return mDisplayer.get(); }
    const iFCOPropDisplayer* GetPropDisplayer() const { return mDisplayer.get(); }
    // Hands the displayer over to the header (null: none); the old one is
    // deleted.
    void SetPropDisplayer(std::unique_ptr<iFCOPropDisplayer> displayer);

    int32_t GetObjectsScanned() const { return mObjectsScanned; }
    void SetObjectsScanned(int32_t count) { mObjectsScanned = count; }

    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;

private:
    std::unique_ptr<iFCOPropDisplayer> mDisplayer;
    int32_t mObjectsScanned = 0;
};

// The genre header of a database file.
class cFCODbGenreHeader : public cGenreHeaderInfo {
    KV_DECLARE_TYPEDSERIALIZABLE(cFCODbGenreHeader)
};

// The genre header of a report: its count is the number of objects the
// check scanned in the genre.
class cFCOReportGenreHeader : public cGenreHeaderInfo {
    KV_DECLARE_TYPEDSERIALIZABLE(cFCOReportGenreHeader)
};

// Fill the header for a database initialisation (FillDbHeaderInfo) or an
// integrity check (FillReportHeaderInfo): the seven given fields, and the
// system name, IP address, creator and host id from the host (cKVUtil).
// The two behave the same.
void FillDbHeaderInfo(cHeaderInfo* header, const TSTRING& policyFile, const TSTRING& configFile,
                      const TSTRING& dbFile, const TSTRING& commandLine, int64_t creationTime,
                      int64_t lastUpdateTime);
void FillReportHeaderInfo(cHeaderInfo* header, const TSTRING& policyFile, const TSTRING& configFile,
                          const TSTRING& dbFile, const TSTRING& commandLine, int64_t creationTime,
                          int64_t lastUpdateTime);
