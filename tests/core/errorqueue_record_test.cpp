/*
 * Checks how an error queue is stored through the serializer, first against literal bytes and then
 * by writing a queue and reading it back. Both ways use a memory archive, so damaged or newer
 * records can be fed in as plain hex text. Entries turns a queue into a vector of comparable
 * values, so order and content are checked in one comparison.
 */
#include "core/coreerrors.h"
#include "core/errorqueue.h"
#include "core/serializerimpl.h"
#include "tests/core/bytes_testutil.h"

#include <gtest/gtest.h>

#include <vector>

using kvtest::Contents;
using kvtest::Fill;
using kvtest::Hex;

namespace {

struct cEntry {
    uint32_t id;
    TSTRING message;
    uint32_t flags;
    bool operator==(const cEntry&) const = default;
};

// Takes GetMessageText, not GetMsg, because the full text is what the record stores.
std::vector<cEntry> Entries(const cErrorQueue& queue)
{
    std::vector<cEntry> out;
    for (cErrorQueueIter it(queue); !it.IsDone(); it.Next())
        out.push_back({it.GetError().GetErrorId(), it.GetError().GetMessageText(), it.GetError().GetFlags()});
    return out;
}

void ReadQueue(cErrorQueue& queue, const std::string& bytes)
{
    cMemoryArchive archive;
    Fill(archive, bytes);
    cSerializerImpl serializer(&archive, cSerializerImpl::S_READ, u"report.dat");
    serializer.ReadObjectInPlace(&queue);
}

} // namespace

TEST(ErrorQueueRecord, StoresIdMessageAndFlagsOfEachEntry)
{
    cErrorQueue queue;
    queue.Post(ePoly(0x01020304u, u"ab", 1));
    queue.Post(ePoly(0xFFFFFFFEu, u"", 2));
    cMemoryArchive archive;
    cSerializerImpl serializer(&archive, cSerializerImpl::S_WRITE);
    serializer.WriteObjectInPlace(&queue);
    // The second word is the version and the fourth the number of entries, here 2. Each entry
    // follows as its ID, a 16-bit length with that many 16-bit characters, and its flags, high
    // byte first: "ab" is 00 02 00 61 00 62.
    EXPECT_EQ(Contents(archive), Hex("00 00 00 00  00 00 00 01  ff ff ff ff  00 00 00 02"
                                     "01 02 03 04  00 02 00 61 00 62  00 00 00 01"
                                     "ff ff ff fe  00 00  00 00 00 02"));
    EXPECT_EQ(cSerializerImpl::ComputeTypeId(cErrorQueue::GetClassTypeDesc()), 0x15290CE7u);
}

TEST(ErrorQueueRecord, ReadReplacesTheEntriesInOrder)
{
    cErrorQueue queue;
    queue.Post(eArchiveOpen(u"f.dat", u"No such file")); // the file name is part of the stored text
    queue.Post(ePoly(0x80000000u, TSTRING(u"caf\u00e9\n"), 3));
    cMemoryArchive archive;
    cSerializerImpl serializer(&archive, cSerializerImpl::S_WRITE);
    serializer.WriteObjectInPlace(&queue);

    cErrorQueue read;
    // This entry must vanish: reading replaces the queue's content and does not append to it.
    read.Post(ePoly(9, u"replaced", 0));
    ReadQueue(read, Contents(archive));
    EXPECT_EQ(Entries(read), Entries(queue));
    EXPECT_EQ(Entries(read).at(0).message, eArchiveOpen(u"f.dat", u"No such file").GetMessageText());
}

TEST(ErrorQueueRecord, RefusesANewerVersionAndKeepsWhatWasReadBeforeADamagedEntry)
{
    cErrorQueue queue;
    queue.Post(ePoly(9, u"kept", 0));
    EXPECT_THROW(ReadQueue(queue, Hex("00 00 00 00  00 00 00 02  ff ff ff ff  00 00 00 00")),
                 eSerializerVersionMismatch);
    // The version is checked before the queue is emptied, so the old entry survives the refusal.
    EXPECT_EQ(Entries(queue), (std::vector<cEntry>{{9, u"kept", 0}}));

    // A count far beyond the data: the entries present are read, then the
    // stream ends.
    EXPECT_THROW(ReadQueue(queue, Hex("00 00 00 00  00 00 00 01  ff ff ff ff  7f ff ff ff"
                                      "00 00 00 07  00 01 00 7a  00 00 00 03  00 00 00 08")),
                 eArchiveEOF);
    // The old entry is gone and the one complete entry is in. The trailing 00 00 00 08 is the ID
    // of a second entry whose message is missing, which is where the stream ends.
    EXPECT_EQ(Entries(queue), (std::vector<cEntry>{{7, u"z", 3}}));

    // As a signed number this count is -1. It reads as no entries and raises nothing, yet the
    // earlier entry is still cleared.
    ReadQueue(queue, Hex("00 00 00 00  00 00 00 01  ff ff ff ff  ff ff ff ff"));
    EXPECT_TRUE(Entries(queue).empty());
}
