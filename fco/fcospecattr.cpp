/*
 * Stores and restores a rule's attributes field by field; Read must take the fields in the order
 * Write puts them.
 */
#include "fco/fcospecattr.h"
#include "core/coreerrors.h"
#include "core/serializer.h"

KV_DEFINE_TYPEDSERIALIZABLE(cFCOSpecAttr, u"cFCOSpecAttr", 1)

void cFCOSpecAttr::Read(iSerializer* serializer, int32_t)
{
    serializer->ReadString(mName);
    serializer->ReadInt32(mSeverity);
    int32_t count = 0;
    serializer->ReadInt32(count);
    // A negative count is refused before the recipients are cleared, so the old ones remain,
    // though name and severity have already been replaced.
    if (count < 0)
        throw eSerializerInputStreamFmt(u"FCO Spec Attr Read", serializer->GetFileName(), eSerializer::TY_FILE);
    mEmails.clear();
    for (int32_t i = 0; i < count; ++i) {
        TSTRING address;
        serializer->ReadString(address);
        mEmails.push_back(address);
    }
}

void cFCOSpecAttr::Write(iSerializer* serializer) const
{
    serializer->WriteString(mName);
    serializer->WriteInt32(mSeverity);
    serializer->WriteInt32(static_cast<int32_t>(mEmails.size()));
    for (const TSTRING& address : mEmails)
        serializer->WriteString(address);
}
