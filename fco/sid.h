// A Windows security identifier as a property value: the owner and group of
// a file, directory or registry key, and the trustee of each access-control
// entry.
//
// A value keeps the index of its domain part (every sub-authority but the
// last, with the identifier authority and the count) in the process-wide
// domain table and its relative identifier (the last sub-authority), so a
// comparison looks at three words. The account name a SID stood for when the
// process first saw it lives in a process-wide cache; it takes no part in a
// comparison. Domain indices hold within one process only: records carry the
// whole SID.
//
// Record (in place, big-endian, version ignored on reading):
//   int16 1 for a null SID (and nothing more), else 0;
//   three int16 made of the authority's bytes in pairs, value i = byte(2i) +
//   256 x byte(2i+1) (so the NT authority 0 0 0 0 0 5 is stored 00 00 00 00
//   05 00);
//   int16 sub-authority count;
//   when the count is not 0: count - 1 int32 sub-authorities, then the int32
//   relative identifier;
//   string: the cached account name (empty when none).
// On reading, a name already cached for the SID wins over the stored one.
#pragma once

#include "fco/fcoprop.h"
#include "platform/win32security.h"

#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

// The domain part of a SID.
struct cSIDDomain {
    uint8_t authority[6] = {};
    uint8_t count = 0;              // of the whole SID
    std::vector<uint32_t> subs;     // count - 1 of them (none for 0 or 1)
    bool operator==(const cSIDDomain& other) const;
};

// The domains seen in this process; positions never change.
class cSIDDomainTable {
public:
    static cSIDDomainTable& GetInstance();
    // The position of the first equal record, appended when there is none.
    int32_t FindOrAdd(const cSIDDomain& domain);
    // The same for a domain given by its parts (subs: count - 1 of them, or
    // none for a count of 0 or 1), made only when it is new.
    int32_t FindOrAdd(const uint8_t (&authority)[6], uint8_t count, std::span<const uint32_t> subs);
    const cSIDDomain& At(int32_t index) const { return mDomains[static_cast<size_t>(index)]; }
    int32_t GetSize() const { return static_cast<int32_t>(mDomains.size()); }

private:
    std::vector<cSIDDomain> mDomains;
};

// Account names by (domain index, relative identifier); an entry, once made,
// stays.
class cSIDNameCache {
public:
    static cSIDNameCache& GetInstance();
    // Null when there is no entry.
    const TSTRING* Find(int32_t domain, uint32_t rid) const;
    // Makes the entry unless there is one.
    void Add(int32_t domain, uint32_t rid, const TSTRING& name);

private:
    std::map<std::pair<int32_t, uint32_t>, TSTRING> mNames;
};

class cSID : public iFCOProp {
    KV_DECLARE_TYPEDSERIALIZABLE(cSID)
public:
    // A null SID; with a SID, SetSid of it.
    explicit cSID(PSID sid = nullptr);

    // Takes a Windows SID; null changes nothing. A pointer that is not a valid
    // SID leaves the value null (nothing else is changed). The account name
    // is looked up once per process for each SID.
    void SetSid(PSID sid);
    // The cached account name; empty when none.
    TSTRING GetAccountName() const;
    // The trustee as a report shows it: the account name, or the SID's own
    // text when the name is not known (empty or "Unknown").
    TSTRING GetTrusteeName() const;
    bool IsNull() const { return mNull; }

    // "Null", or "S-1-" (revision always 1), the authority (decimal of its
    // last four bytes, or 0x and twelve hex digits when one of the first two
    // is not 0), then "-" and each sub-authority.
    TSTRING AsString() const override;
    // OP_EQ and OP_NE by identity (the name takes no part); other operations
    // CMP_UNSUPPORTED; the undefined value and other types as every value.
    CmpResult Compare(const iFCOProp* other, Op op) const override;
    void Copy(const iFCOProp* other) override;
    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;
    // The record without the account name: the SID's identity alone.
    void WriteIdentity(iSerializer* serializer) const;

    // The name LookupAccountSidW gives ("DOMAIN\account", or the account alone
    // when the domain is empty); core string "Unknown" when it fails.
    static TSTRING LookupAccountName(PSID sid);

private:
    void Intern(const cSIDDomain& domain);

    int32_t mDomain = -1;
    uint32_t mRid = 0;
    bool mNull = true;
};
