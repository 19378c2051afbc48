/*
 * Pins the byte layout of the serializer's records and its answers to damaged input. Test types
 * are registered once at start-up; the tests write them through cSerializerImpl into a memory
 * archive and compare bytes, or give a cReader prepared bytes and read objects back. A record with
 * type has 16 bytes of framing before its body: type ID, version, size and object ID, where a
 * plain type has object ID 0 and shared objects are numbered from 1. Two of the types count their
 * live instances, and the fixture checks after each test that nothing is left.
 */
#include "core/archive.h"
#include "core/coreerrors.h"
#include "core/corepackage.h"
#include "core/serializablestring.h"
#include "core/serializerimpl.h"
#include "tests/core/bytes_testutil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

using kvtest::Contents;
using kvtest::Fill;
using kvtest::Hex;

namespace {

// A plain type: one int32 body.
class cTestPlain : public iTypedSerializable {
    KV_DECLARE_TYPEDSERIALIZABLE(cTestPlain)
public:
    // Constructions and destructions are counted so that the fixture can tell whether a refused
    // read left an object behind.
    cTestPlain() { ++live; }
    ~cTestPlain() override { --live; }
    void Read(iSerializer* s, int32_t version) override
    {
        // A newer version is refused before the body is touched; ObjectWhoseReadFailsIsGivenUp
        // relies on this with version 2.
        if (version > 1)
            throw eSerializerVersionMismatch(u"Test Plain Read");
        s->ReadInt32(value);
    }
    void Write(iSerializer* s) const override { s->WriteInt32(value); }

    int32_t value = 0;
    static inline int live = 0;
};
KV_DEFINE_TYPEDSERIALIZABLE(cTestPlain, u"cTestPlain", 1)

// A shared type: a string, then 0 or 1 and a nested child record.
class cTestShared : public iSerRefCountObj {
    KV_DECLARE_TYPEDSERIALIZABLE(cTestShared)
public:
    cTestShared() { ++live; }
    ~cTestShared() override
    {
        // Releasing the child may destroy it, and its destructor then releases the next one, so a
        // whole chain goes with its head.
        if (child)
            child->Release();
        --live;
    }
    // The child is a complete record with framing of its own, so reading it enters the serializer
    // again one level deeper. The nesting test builds on this.
    void Read(iSerializer* s, int32_t) override
    {
        s->ReadString(text);
        int32_t hasChild;
        s->ReadInt32(hasChild);
        // Any nonzero number announces a child. The member is assigned only after the nested read
        // returns, so if that throws, it stays null and the destructor has nothing to release.
        if (hasChild)
            child = ReadAndCreateObjectAs<cTestShared>(s);
    }
    void Write(iSerializer* s) const override
    {
        s->WriteString(text);
        s->WriteInt32(child ? 1 : 0);
        // The child goes through the serializer, not straight to its Write, so one already written
        // to this stream becomes a reference without a body.
        if (child)
            s->WriteObjectWithType(child);
    }

    TSTRING text;
    cTestShared* child = nullptr; // one reference held
    static inline int live = 0;
};
KV_DEFINE_TYPEDSERIALIZABLE(cTestShared, u"cTestShared", 1)

class cOtherShared : public iSerRefCountObj {
    // A second shared type with another type ID, needed to aim a back-reference at an object of
    // the wrong class. It keeps no live count.
    KV_DECLARE_TYPEDSERIALIZABLE(cOtherShared)
public:
    void Read(iSerializer* s, int32_t) override { s->ReadInt32(value); }
    void Write(iSerializer* s) const override { s->WriteInt32(value); }
    int32_t value = 0;
};
KV_DEFINE_TYPEDSERIALIZABLE(cOtherShared, u"cOtherShared", 1)

// Not registered.
class cUnregistered : public iTypedSerializable {
    KV_DECLARE_TYPEDSERIALIZABLE(cUnregistered)
public:
    void Read(iSerializer*, int32_t) override {}
    void Write(iSerializer*) const override {}
};
KV_DEFINE_TYPEDSERIALIZABLE(cUnregistered, u"cUnregistered", 1)

// "cowrxOo" and "cGCSxHTH" share the CRC-32 0xE480FED6.
const cTypeDesc kCollidingFirst(u"cowrxOo");
// The first name is registered at start-up, so a registration of this one meets an ID that is
// already taken.
const cTypeDesc kCollidingSecond(u"cGCSxHTH");

// The test program's start-up registration.
const bool kRegistered = [] {
    cSerializerImpl::RegisterType(cTestPlain::GetClassTypeDesc(), &CreateTypedSerializable<cTestPlain>);
    RegisterCoreTypes();
    cSerializerImpl::RegisterRefCountType(cTestShared::GetClassTypeDesc(), &CreateSerRefCountObj<cTestShared>);
    cSerializerImpl::RegisterRefCountType(cOtherShared::GetClassTypeDesc(), &CreateSerRefCountObj<cOtherShared>);
    // The same name is accepted once as a plain and once as a shared type, so that a duplicate can
    // be tested in each table. The descriptor is defined above, and objects in one source file are
    // initialised in order of definition, so it is ready here.
    cSerializerImpl::RegisterType(kCollidingFirst, &CreateTypedSerializable<cTestPlain>);
    cSerializerImpl::RegisterRefCountType(kCollidingFirst, &CreateSerRefCountObj<cTestShared>);
    return true;
}();

// Type IDs as the stream holds them, four bytes with the high byte first. They are computed from
// the type names, so a changed name needs new bytes here.
const char* const kPlainId = "68 55 2b a4";
const char* const kSharedId = "94 3d b9 3e";
const char* const kOtherId = "ef c2 a3 fe";

std::string Join(std::initializer_list<const char*> hex)
{
    std::string out;
    for (const char* h : hex)
        out += Hex(h);
    return out;
}

// A serializer reading the given bytes, inside Begin.
struct cReader {
    explicit cReader(const std::string& bytes) : serializer(&archive, cSerializerImpl::S_READ, u"test.dat")
    {
        Fill(archive, bytes);
        serializer.Begin();
    }
    // Declared before the serializer, so the archive is constructed first and outlives the
    // serializer that points to it.
    cMemoryArchive archive;
    cSerializerImpl serializer;
};

class SerializerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kRegistered);
        // Starting from zero keeps a leak in one test from being reported again in the next.
        cTestPlain::live = cTestShared::live = 0;
    }
    // The test body has returned by now and its local readers, writers and objects are gone, so
    // whatever is still counted has been lost.
    void TearDown() override
    {
        EXPECT_EQ(cTestPlain::live, 0) << "plain objects leaked";
        EXPECT_EQ(cTestShared::live, 0) << "shared objects leaked";
    }
};

} // namespace

TEST_F(SerializerTest, TypeIdIsTheCrcOfTheNarrowName)
{
    EXPECT_EQ(cSerializerImpl::ComputeTypeId(cSerializableNString::GetClassTypeDesc()), 0xFE11BCD5u);
    EXPECT_EQ(cSerializerImpl::ComputeTypeId(kCollidingFirst), 0xE480FED6u);
    EXPECT_EQ(cSerializerImpl::ComputeTypeId(kCollidingSecond), 0xE480FED6u);
}

TEST_F(SerializerTest, PlainObjectWithTypeHas16BytesOfFraming)
{
    cMemoryArchive archive;
    cSerializerImpl writer(&archive, cSerializerImpl::S_WRITE, u"test.dat");
    cTestPlain object;
    object.value = 7;
    writer.Begin();
    writer.WriteObjectWithType(&object);
    writer.End();
    // In order: the type ID, version 1, the size field as ff ff ff ff, object ID 0 because the
    // type is not shared, and the value 7.
    EXPECT_EQ(Contents(archive), Join({kPlainId, "00 00 00 01  ff ff ff ff  00 00 00 00  00 00 00 07"}));

    cReader reader(Contents(archive));
    cTestPlain* read = ReadAndCreateObjectAs<cTestPlain>(&reader.serializer);
    EXPECT_EQ(read->value, 7);
    // A plain object has no reference count; the caller owns what was read and deletes it.
    delete read;
}

TEST_F(SerializerTest, SharedObjectIsWrittenOnceAndComesBackShared)
{
    auto* a = new cTestShared;
    a->text = u"a";
    auto* b = new cTestShared;
    b->text = u"b";
    cMemoryArchive archive;
    cSerializerImpl writer(&archive, cSerializerImpl::S_WRITE, u"test.dat");
    writer.Begin();
    writer.WriteObjectWithType(a);
    writer.WriteObjectWithType(a);
    writer.WriteObjectWithType(b);
    writer.End();
    // A body is the string's length in two bytes, its units in two bytes each, then an int32 0 for
    // no child.
    const std::string body_a = Hex("00 01 00 61  00 00 00 00");
    const std::string body_b = Hex("00 01 00 62  00 00 00 00");
    const std::string framing = Hex("00 00 00 01  ff ff ff ff");
    // The second record stops after object ID 1, because the body follows only an object's first
    // appearance. The other object is the second distinct one and gets ID 2.
    EXPECT_EQ(Contents(archive), Hex(kSharedId) + framing + Hex("00 00 00 01") + body_a +  //
                                     Hex(kSharedId) + framing + Hex("00 00 00 01") +      // no body
                                     Hex(kSharedId) + framing + Hex("00 00 00 02") + body_b);

    // A new stream starts the IDs again.
    cMemoryArchive second;
    cSerializerImpl writer2(&second, cSerializerImpl::S_WRITE);
    writer2.Begin();
    writer2.WriteObjectWithType(b);
    writer2.End();
    // Type ID, version and size take four bytes each, so the object ID starts at offset 12. The
    // same object had ID 2 in the first stream.
    EXPECT_EQ(Contents(second).substr(12, 4), Hex("00 00 00 01"));
    a->Release();
    b->Release();

    cReader reader(Contents(archive));
    auto* r1 = ReadAndCreateObjectAs<cTestShared>(&reader.serializer);
    auto* r2 = ReadAndCreateObjectAs<cTestShared>(&reader.serializer);
    auto* r3 = ReadAndCreateObjectAs<cTestShared>(&reader.serializer);
    reader.serializer.End();
    EXPECT_EQ(r1, r2);
    EXPECT_NE(r1, r3);
    EXPECT_EQ(r1->text, u"a");
    EXPECT_EQ(r3->text, u"b");
    // After End the serializer holds no reference any more. The two reads of one object gave the
    // caller one reference each, hence 2, and both pointers must be released.
    EXPECT_EQ(r1->GetRefCount(), 2);
    EXPECT_EQ(r3->GetRefCount(), 1);
    r1->Release();
    r2->Release();
    r3->Release();
}

TEST_F(SerializerTest, InPlaceRecord)
{
    cMemoryArchive archive;
    cSerializerImpl writer(&archive, cSerializerImpl::S_WRITE);
    cTestPlain object;
    object.value = -2;
    writer.WriteObjectInPlace(&object);
    // An in-place record has no type ID, since the caller supplies the object: it is a zero,
    // version 1, the size field and the value, -2 as ff ff ff fe.
    EXPECT_EQ(Contents(archive), Hex("00 00 00 00  00 00 00 01  ff ff ff ff  ff ff ff fe"));

    cReader reader(Contents(archive));
    cTestPlain read;
    reader.serializer.ReadObjectInPlace(&read);
    EXPECT_EQ(read.value, -2);

    // This differs from the good record only in its size field, 0 where the writer puts ff ff ff
    // ff.
    cReader bad(Hex("00 00 00 00  00 00 00 01  00 00 00 00  ff ff ff fe"));
    try {
        bad.serializer.ReadObjectInPlace(&read);
        FAIL() << "size 0 accepted";
    } catch (const eSerializerInputStremTypeArray& e) {
        EXPECT_EQ(e.GetMessageText(), u"\nFile: test.dat");
    }
}

TEST_F(SerializerTest, UnknownTypes)
{
    // The type must be refused both with object ID 0, as for a plain object, and with a nonzero
    // ID, as for a shared one. Its bytes 12 34 56 78, high byte first, are the 305419896 in the
    // message.
    for (const char* refId : {"00 00 00 00", "00 00 00 05"}) {
        cReader reader(Join({"12 34 56 78  00 00 00 01  ff ff ff ff", refId}));
        try {
            reader.serializer.ReadAndCreateObject();
            FAIL() << "unknown type accepted";
        } catch (const eSerializerUnknownType& e) {
            EXPECT_EQ(e.GetMessageText(), u"305419896\nFile: test.dat");
        }
    }

    cMemoryArchive archive;
    cSerializerImpl writer(&archive, cSerializerImpl::S_WRITE, u"out.dat");
    cUnregistered object;
    try {
        writer.WriteObjectWithType(&object);
        FAIL() << "unregistered type written";
    } catch (const eSerializerUnknownType& e) {
        EXPECT_EQ(e.GetMessageText(), u"cUnregistered\nFile: out.dat");
    }
    // The type has to be looked up before the first byte goes out, so a refused object leaves no
    // partial record.
    EXPECT_EQ(archive.GetLength(), 0);
}

TEST_F(SerializerTest, DuplicateTypeIdsAreRefused)
{
    // The first two rows collide with another name of equal CRC, the third repeats its own name.
    // The plain table's message ends in a newline and the shared table's does not, and the
    // comparison is exact.
    struct Row {
        std::function<void()> reg;
        TSTRING message;
    } rows[] = {
        {[] { cSerializerImpl::RegisterType(kCollidingSecond, &CreateTypedSerializable<cTestPlain>); },
         u"Duplicate entry in type table: cGCSxHTH\n"},
        {[] { cSerializerImpl::RegisterRefCountType(kCollidingSecond, &CreateSerRefCountObj<cTestShared>); },
         u"Duplicate entry in type table: cGCSxHTH"},
        {[] { cSerializerImpl::RegisterType(cTestPlain::GetClassTypeDesc(), &CreateTypedSerializable<cTestPlain>); },
         u"Duplicate entry in type table: cTestPlain\n"},
    };
    for (const Row& row : rows) {
        try {
            row.reg();
            ADD_FAILURE() << "registered twice";
        } catch (const eInternal& e) {
            EXPECT_EQ(e.GetMsg(), row.message);
        }
    }
}

// Records crafted to point at the wrong objects: each is refused with the
// serializer's error, and nothing read survives.
TEST_F(SerializerTest, CraftedReferencesAreRefused)
{
    const std::string framing = Hex("00 00 00 01  ff ff ff ff");
    // A valid record that defines object 1 with the text a and no child. The first two rows append
    // a record that refers back to ID 1 under another type.
    const std::string sharedOne = Hex(kSharedId) + framing + Hex("00 00 00 01  00 01 00 61  00 00 00 00");
    struct Row {
        const char* what;
        std::string bytes;
    } rows[] = {
        {"back-reference under another shared type",
         sharedOne + Hex(kOtherId) + framing + Hex("00 00 00 01")},
        {"back-reference under a type that is not shared",
         sharedOne + Hex(kPlainId) + framing + Hex("00 00 00 01")},
        {"a body that defines its own ID again",
         Hex(kSharedId) + framing + Hex("00 00 00 01  00 00  00 00 00 01") + Hex(kSharedId) + framing +
             Hex("00 00 00 01  00 00  00 00 00 00")},
        {"a child of the wrong type",
         Hex(kSharedId) + framing + Hex("00 00 00 01  00 00  00 00 00 01") + Hex(kPlainId) + framing +
             Hex("00 00 00 00  00 00 00 09")},
    };
    for (const Row& row : rows) {
        cReader reader(row.bytes);
        try {
            // Two reads are needed because the first two rows put a good record ahead of the bad
            // one. What a successful read returns is given up at once.
            for (int i = 0; i < 2; ++i)
                DiscardSerializable(ReadAndCreateObjectAs<cTestShared>(&reader.serializer));
            ADD_FAILURE() << row.what << ": accepted";
        } catch (const eSerializerInputStreamFmt& e) {
            EXPECT_NE(e.GetMessageText().find(u"\nFile: test.dat"), TSTRING::npos) << row.what;
        } catch (const eError& e) {
            // Another error of this family becomes a failure that names the row, and the loop
            // carries on.
            ADD_FAILURE() << row.what << ": error " << e.GetErrorId();
        }
        // End drops the references the reader's table still holds; without it, objects waiting
        // there would be counted as leaks.
        reader.serializer.End();
        EXPECT_EQ(cTestShared::live, 0) << row.what;
        // In the last row the child is a cTestPlain, which may already exist when its type is
        // found wrong, so this count matters too.
        EXPECT_EQ(cTestPlain::live, 0) << row.what;
    }
}

TEST_F(SerializerTest, DeepNestingIsRefusedBeforeTheStackRunsOut)
{
    const std::string framing = Hex("00 00 00 01  ff ff ff ff");
    std::string bytes;
    // Each record has a fresh ID, an empty text and a 1 that announces a child, so each opens one
    // more level. The ID is printed as eight hex digits, high byte first: 100000 becomes 000186a0.
    for (int i = 1; i <= 100000; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "%08x", i);
        bytes += Hex(kSharedId) + framing + Hex(id) + Hex("00 00  00 00 00 01");
    }
    cReader reader(bytes);
    try {
        reader.serializer.ReadAndCreateObject();
        FAIL() << "100000 nested records accepted";
    } catch (const eSerializerInputStreamFmt& e) {
        EXPECT_EQ(e.GetMsg(), u"Objects nested too deep");
    }
    reader.serializer.End();

    // A legitimate chain within the limit reads back.
    cMemoryArchive archive;
    cSerializerImpl writer(&archive, cSerializerImpl::S_WRITE);
    auto* head = new cTestShared;
    cTestShared* tail = head;
    // The head is the first level, so counting from 1 gives a chain of exactly MAX_NESTING
    // objects. Each new object is hung on the old tail before it becomes the tail, and its
    // creation reference passes to that child member.
    for (int i = 1; i < cSerializerImpl::MAX_NESTING; ++i)
        tail = tail->child = new cTestShared;
    writer.Begin();
    writer.WriteObjectWithType(head);
    writer.End();
    // One Release is enough for the chain, as each destructor releases the next object.
    head->Release();
    cReader chain(Contents(archive));
    DiscardSerializable(chain.serializer.ReadAndCreateObject());
}

TEST_F(SerializerTest, ObjectWhoseReadFailsIsGivenUp)
{
    // The string claims five units but the stream ends after one, so Read throws with the object
    // half filled. The second record fails on its version instead. No pointer reaches the test in
    // either case, so only the live counts in TearDown show that the objects were destroyed.
    cReader reader(Hex(kSharedId) + Hex("00 00 00 01  ff ff ff ff  00 00 00 01  00 05 00 61"));
    EXPECT_THROW(reader.serializer.ReadAndCreateObject(), eArchiveEOF);
    cReader plain(Hex(kPlainId) + Hex("00 00 00 02  ff ff ff ff  00 00 00 00  00 00 00 01"));
    EXPECT_THROW(plain.serializer.ReadAndCreateObject(), eSerializerVersionMismatch);
}

TEST_F(SerializerTest, RefCountTableRefusesMisuse)
{
    cSerRefCountTable table;
    auto* a = new cTestShared;
    auto* b = new cTestShared;
    EXPECT_EQ(table.Add(a, 5), 5);
    // Without an ID the table gives the one after the largest it holds, here 5 + 1.
    EXPECT_EQ(table.Add(b), 6);
    EXPECT_EQ(a->GetRefCount(), 2); // the table holds its own reference
    // An object already in the table is refused, and so is a new object under a taken ID.
    EXPECT_THROW(table.Add(a), eInternal);
    auto* c = new cTestShared;
    EXPECT_THROW(table.Add(c, 5), eInternal);
    EXPECT_EQ(table.LookupObject(6), b);
    EXPECT_EQ(table.LookupId(c), 0);
    table.Clear();
    EXPECT_EQ(a->GetRefCount(), 1);
    a->Release();
    b->Release();
    // The refused Add must not have kept a reference, or this single Release would leave the
    // object alive for TearDown to report.
    c->Release();
}

TEST_F(SerializerTest, RefCountTableTakesAnyIdsAStreamGives)
{
    // IDs as a damaged stream may give them: each row adds its IDs in order
    // (0: the next after the largest), then every object answers its ID and
    // every ID its object; an ID given twice is refused and changes nothing.
    std::vector<int32_t> counting, backwards;
    for (int32_t id = 1; id <= 40; ++id) {
        counting.push_back(id);
        backwards.push_back(41 - id);
    }
    // In the gaps row the first 0 comes when 5 is the largest ID and gives 6; the last comes after
    // 9 and gives 10. In the negative row the second 0 follows INT32_MAX and must be refused.
    struct Row {
        const char* what;
        std::vector<int32_t> ids;
    } rows[] = {
        {"in order", counting},
        {"backwards", backwards},
        {"gaps filled later", {3, 1, 5, 2, 4, 0, 9, 0}},
        {"negative, huge and zero-next", {-1, INT32_MIN, 5, 0, INT32_MAX, -7, 1, 0, 2}},
        {"repeats", {1, 2, 1, 7, 7, 3, 0, 2, -4, -4}},
        {"sparse past the scan", {1000, 1, 0, 999, -50, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1000, 0, 11}},
    };
    for (const Row& row : rows) {
        cSerRefCountTable table;
        // The map is ordered by ID, so its last key is the largest one given so far.
        std::map<int32_t, cTestShared*> model;
        for (int32_t id : row.ids) {
            auto* object = new cTestShared;
            // 0 after the largest int32 has no next ID.
            const int64_t expected = id != 0 ? id : (model.empty() ? 1 : int64_t{model.rbegin()->first} + 1);
            // The sum is made in 64 bits, so the ID after INT32_MAX is 2147483648 and not an
            // overflow. The range check must stay first, since the casts to int32 behind it are
            // only right for values that fit.
            if (expected > INT32_MAX || model.count(static_cast<int32_t>(expected)) != 0) {
                EXPECT_THROW(table.Add(object, id), eInternal) << row.what << " " << id;
                EXPECT_EQ(object->GetRefCount(), 1) << row.what;
            } else {
                EXPECT_EQ(table.Add(object, id), expected) << row.what;
                model[static_cast<int32_t>(expected)] = object;
            }
            // The creator's reference goes in both cases. A refused object dies here, while an
            // accepted one lives on through the table's reference, which keeps the model's
            // pointers valid until Clear.
            object->Release();
        }
        for (const auto& [id, object] : model) {
            EXPECT_EQ(table.LookupObject(id), object) << row.what << " " << id;
            EXPECT_EQ(table.LookupId(object), id) << row.what << " " << id;
            EXPECT_THROW(table.Add(object), eInternal) << row.what;
        }
        // An ID that the row did hand out is skipped: in the sparse row, the 0 after 1000 and 1
        // gives out 1001.
        for (int32_t absent : {0, -2, 41, 998, 1001, INT32_MIN + 1}) {
            if (model.count(absent) == 0) {
                EXPECT_EQ(table.LookupObject(absent), nullptr) << row.what << " " << absent;
            }
        }
        cTestShared stranger;
        EXPECT_EQ(table.LookupId(&stranger), 0) << row.what;
        table.Clear();
        EXPECT_EQ(cTestShared::live, 1) << row.what; // only the stranger
        EXPECT_EQ(table.LookupObject(row.ids.front() == 0 ? 1 : row.ids.front()), nullptr) << row.what;
    }
}

TEST_F(SerializerTest, SerializableStringBodies)
{
    // Write is called directly, so there is no framing. The count is in bytes with its high byte
    // first, 4 for two wide units, but the units themselves are stored low byte first: U+20AC
    // becomes ac 20.
    struct Row {
        const char* what;
        std::function<void(cSerializerImpl&)> write;
        const char* body;
    } rows[] = {
        {"narrow abc", [](cSerializerImpl& s) { cSerializableNString n("abc"); n.Write(&s); }, "00 00 00 03 61 62 63"},
        {"narrow empty", [](cSerializerImpl& s) { cSerializableNString n; n.Write(&s); }, "00 00 00 00"},
        {"wide ab", [](cSerializerImpl& s) { cSerializableWString w(u"a\u20ac"); w.Write(&s); },
         "00 00 00 04 61 00 ac 20"},
    };
    for (const Row& row : rows) {
        cMemoryArchive archive;
        cSerializerImpl s(&archive, cSerializerImpl::S_WRITE);
        row.write(s);
        EXPECT_EQ(Contents(archive), Hex(row.body)) << row.what;
    }

    cReader narrow(Hex("00 00 00 03 61 62 63"));
    cSerializableNString n;
    // The version normally comes from the framing; with a bare body it is passed by hand.
    n.Read(&narrow.serializer, 1);
    EXPECT_EQ(n.mString, "abc");
    cReader wide(Hex("00 00 00 04 61 00 ac 20"));
    cSerializableWString w;
    w.Read(&wide.serializer, 1);
    EXPECT_EQ(w.mString, u"a\u20ac");
}

TEST_F(SerializerTest, DamagedSerializableStringsAreRefused)
{
    enum Expect { kEOF, kFormat, kVersion };
    // The huge count claims 2147483647 bytes where three follow, and must end as end of data, not
    // as a failed allocation. A wide count of 3 cannot hold whole 16-bit units. The negative wide
    // count 80 00 00 00 is even, so its sign alone must refuse it.
    struct Row {
        const char* what;
        bool wide;
        int32_t version;
        const char* body;
        Expect expect;
    } rows[] = {
        {"narrow ends early", false, 1, "00 00 00 03 61 62", kEOF},
        {"narrow huge count", false, 1, "7f ff ff ff 61 62 63", kEOF},
        {"narrow negative count", false, 1, "ff ff ff fe 61 62", kFormat},
        {"narrow newer version", false, 2, "00 00 00 00", kVersion},
        {"wide odd count", true, 1, "00 00 00 03 61 00 62", kFormat},
        {"wide negative count", true, 1, "80 00 00 00", kFormat},
        {"wide ends early", true, 1, "00 00 00 04 61 00 62", kEOF},
        {"wide newer version", true, 2, "00 00 00 00", kVersion},
    };
    for (const Row& row : rows) {
        cReader reader(Hex(row.body));
        cSerializableNString n;
        cSerializableWString w;
        // The two branches have unrelated pointer types, so one is cast to the common base and the
        // other converts to match.
        iSerializable* target = row.wide ? static_cast<iSerializable*>(&w) : &n;
        auto read = [&] { target->Read(&reader.serializer, row.version); };
        // EXPECT_THROW needs the exception type at compile time, so the row carries an enum value
        // and the switch picks the type.
        switch (row.expect) {
        case kEOF: EXPECT_THROW(read(), eArchiveEOF) << row.what; break;
        case kFormat: EXPECT_THROW(read(), eSerializerInputStreamFmt) << row.what; break;
        case kVersion: EXPECT_THROW(read(), eSerializerVersionMismatch) << row.what; break;
        }
    }
}

TEST_F(SerializerTest, CopiesBetweenArchiveAndSerializer)
{
    std::string data(20000, '\0');
    // The pattern repeats only after 256 bytes, as 7 is odd, so bytes lost, doubled or shifted by
    // less than that would show.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    cMemoryArchive source;
    Fill(source, data);
    cMemoryArchive middle;
    cSerializerImpl s(&middle, cSerializerImpl::S_WRITE);
    // 30000 bytes are asked for but the source holds 20000: the copy stops at its end and returns
    // the number copied.
    EXPECT_EQ(CopyToSerializer(&s, &source, 30000), 20000);
    // The copy left the archive's position behind the last byte written, so it is rewound before
    // the data is copied out.
    middle.Seek(0, cBidirArchive::BEGINNING);
    cMemoryArchive dest;
    EXPECT_EQ(CopyFromSerializer(&dest, &s, 12345), 12345);
    EXPECT_EQ(Contents(dest), data.substr(0, 12345));
}
