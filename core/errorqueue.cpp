#include "core/errorqueue.h"
#include "core/coreerrors.h"
#include "core/serializer.h"

KV_DEFINE_TYPEDSERIALIZABLE(cErrorQueue, u"cErrorQueue", 1)

void cErrorQueue::Read(iSerializer* serializer, int32_t version)
{
    if (version > 1)
        throw eSerializerVersionMismatch(u"ErrorQueue Read");
    Clear();
    int32_t count;
    serializer->ReadInt32(count);
    // Entries are appended as they arrive: a damaged count runs into the end
    // of the stream, never into a huge allocation.
    for (int32_t i = 0; i < count; ++i) {
        int32_t id, flags;
        TSTRING message;
        serializer->ReadInt32(id);
        serializer->ReadString(message);
        serializer->ReadInt32(flags);
        mList.emplace_back(static_cast<uint32_t>(id), message, static_cast<uint32_t>(flags));
    }
}

void cErrorQueue::Write(iSerializer* serializer) const
{
    serializer->WriteInt32(static_cast<int32_t>(mList.size()));
    for (const ePoly& entry : mList) {
        serializer->WriteInt32(static_cast<int32_t>(entry.GetErrorId()));
        serializer->WriteString(entry.GetMessageText());
        serializer->WriteInt32(static_cast<int32_t>(entry.GetFlags()));
    }
}
