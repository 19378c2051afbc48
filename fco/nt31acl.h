// Access-control lists of Windows NT as property values: the DACL and SACL
// of files, directories and registry keys.
//
// A list is held in one of three forms: null (the descriptor holds a null
// ACL), digest (an ACL of more than 2048 bytes in use: only the MD5 of its
// entries is kept) or entries (each allow, deny or audit entry as a cNT31ACE).
// Entries of other types are left out of both forms; the entry count still
// counts them, as the system reports it.
//
// Records (in place, big-endian):
//   entry: int16 type, int16 flags, int32 mask, the SID in place.
//   list:  int16 form; form 1: the MD5 digest's record; form 2: int16
//          revision, int16 size, int16 entry count, int32 number of entries
//          kept, each entry with its type (type id: CRC-32 of "cNT31ACE").
// The digest runs over each kept entry's record body with its SID's account
// name left out, so it depends on the identities alone, never on what the
// accounts are called on one machine or another.
#pragma once

#include "fco/fcoproplist.h"
#include "fco/sid.h"
#include "fco/signature.h"

#include <cstdint>
#include <memory>
#include <vector>

class cNT31ACE : public iFCOPropListElem {
    KV_DECLARE_TYPEDSERIALIZABLE(cNT31ACE)
public:
    enum : uint8_t { TYPE_ALLOW = 0, TYPE_DENY = 1, TYPE_AUDIT = 2 };

    cNT31ACE() = default;
    cNT31ACE(uint8_t type, uint8_t flags, uint32_t mask, PSID sid);

    uint8_t GetType() const { return mType; }
    uint8_t GetFlags() const { return mFlags; }
    uint32_t GetMask() const { return mMask; }
    const cSID& GetSid() const { return mSid; }

    // "Allow: ", "Deny:  ", "Audit: " or "Unknown Type: "; the trustee (its
    // account name and, in parentheses, the SID; the SID alone when the
    // name is empty or "Unknown"); a line feed; "   Mask:0x" and eight hexadecimal
    // digits; " Flags: " and Oi Ci Np Io Ia Fa Sa for the flags set, or None.
    TSTRING AsString() const override;
    CmpResult Compare(const iFCOProp* other, Op op) const override;
    void Copy(const iFCOProp* other) override;
    // A stored version above 1 raises eSerializerVersionMismatch
    // "NT31_ACE Property Read".
    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;
    // The record body with the SID's account name left out: what the digest
    // form is computed over.
    void WriteIdentity(iSerializer* serializer) const;

    bool IsEqual(const cNT31ACE& other) const;

private:
    friend class cNT31ACL;
    uint8_t mType = 0;
    uint8_t mFlags = 0;
    uint32_t mMask = 0;
    cSID mSid;
};

class cNT31ACEIter;

class cNT31ACL : public iFCOPropList {
    KV_DECLARE_TYPEDSERIALIZABLE(cNT31ACL)
public:
    enum : int32_t { FORM_NULL = 0, FORM_DIGEST = 1, FORM_ENTRIES = 2 };
    // Lists whose bytes in use exceed this are kept as a digest.
    static constexpr uint32_t MAX_ENTRY_FORM_SIZE = 2048;

    cNT31ACL() = default;
    cNT31ACL(const cNT31ACL& other);
    cNT31ACL& operator=(const cNT31ACL& other);
    ~cNT31ACL() override;

    // Takes a Windows ACL (null: the null ACL). Replaces whatever the list
    // held. A failing GetAclInformation raises eWin32 "GetAclInformation"
    // with the system's error, and the list is then null.
    void SetFromACL(PACL acl);

    int32_t GetForm() const { return mForm; }
    uint8_t GetRevision() const { return mRevision; }
    uint16_t GetAclSize() const { return mSize; }
    uint16_t GetEntryCount() const { return mEntryCount; }
    const cMD5Signature& GetDigest() const { return mDigest; }
    const cNT31ACE* GetEntry(int i) const { return mEntries[static_cast<size_t>(i)].get(); }

    // "Null"; the digest's text; or "Revision R, Size: S, Number of ACEs: N",
    // a line feed and the entries, each but the last followed by a line feed.
    TSTRING AsString() const override;
    CmpResult Compare(const iFCOProp* other, Op op) const override;
    // Replaces this list with a copy of the other.
    void Copy(const iFCOProp* other) override;
    // Replaces this list. A stored version above 1 raises
    // eSerializerVersionMismatch "NT31_ACL Property Read"; a record that does
    // not hold an entry where one belongs raises eSerializerInputStreamFmt.
    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;

    const iFCOPropListElemIter* GetElemIter() const override;
    iFCOPropListElemIter* GetElemIter() override;
    int AddElem(iFCOPropListElem* elem) override;
    bool IsEmpty() const override { return mEntries.empty(); }
    int GetSize() const override { return static_cast<int>(mEntries.size()); }

private:
    friend class cNT31ACEIter;

    void Clear();

    int32_t mForm = FORM_NULL;
    cMD5Signature mDigest;
    uint8_t mRevision = 0;
    uint16_t mSize = 0;
    uint16_t mEntryCount = 0;
    std::vector<std::unique_ptr<cNT31ACE>> mEntries;
};

class cNT31ACEIter : public iFCOPropListElemIter {
public:
    explicit cNT31ACEIter(const cNT31ACL& list) : mList(list) {}
    void SeekBegin() override { mAt = 0; }
    bool Done() const override { return mAt >= mList.mEntries.size(); }
    bool IsEmpty() const override { return mList.mEntries.empty(); }
    void Next() override { ++mAt; }
    const iFCOPropListElem* GetElem() const override { return mList.mEntries[mAt].get(); }
    iFCOPropListElem* GetElem() override { return mList.mEntries[mAt].get(); }
    void DestroyIter() override { delete this; }

private:
    const cNT31ACL& mList;
    size_t mAt = 0;
};
