// A rule's attributes: its name, severity and e-mail recipients.
//
// Record (serial version 1): the name (string), int32 severity, int32 count,
// then each recipient (string) in order. Reading replaces the recipients; a
// negative count raises eSerializerInputStreamFmt.
#pragma once

#include "core/serializable.h"
#include "platform/tchar.h"

#include <cstdint>
#include <list>

class cFCOSpecAttr : public iSerRefCountObj {
    KV_DECLARE_TYPEDSERIALIZABLE(cFCOSpecAttr)

public:
    cFCOSpecAttr() = default;

    const TSTRING& GetName() const { return mName; }
    void SetName(const TSTRING& name) { mName = name; }
    int32_t GetSeverity() const { return mSeverity; }
    void SetSeverity(int32_t severity) { mSeverity = severity; }
    void AddEmail(const TSTRING& address) { mEmails.push_back(address); }
    int GetNumEmail() const { return static_cast<int>(mEmails.size()); }
    // The recipients in the order added.
    const std::list<TSTRING>& GetEmails() const { return mEmails; }

    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;

private:
    int32_t mSeverity = 0;
    std::list<TSTRING> mEmails;
    TSTRING mName = u"Unnamed";
};

// Walks an attribute's recipients.
class cFCOSpecAttrEmailIter {
public:
    explicit cFCOSpecAttrEmailIter(const cFCOSpecAttr& attr) : mList(attr.GetEmails()), mIt(mList.begin()) {}
    void SeekBegin() { mIt = mList.begin(); }
    bool Done() const { return mIt == mList.end(); }
    void Next() { ++mIt; }
    const TSTRING& EmailAddress() const { return *mIt; }

private:
    const std::list<TSTRING>& mList;
    std::list<TSTRING>::const_iterator mIt;
};
