/*
 * Checks property values and the bit sets that select properties. A value answers a comparison
 * with true, false, or one of two codes for types that do not fit, and the table in the first test
 * fixes those answers for pairs of types. Values and sets are then written to a memory archive and
 * read back without type tags, so reads must follow the order of the writes. The vector tests
 * cover growth, set operators, and sizes that a reader must refuse.
 */
#include "core/archive.h"
#include "core/coreerrors.h"
#include "core/serializerimpl.h"
#include "fco/fcopropimpl.h"
#include "fco/fcopropvector.h"
#include "fco/fcoundefprop.h"
#include "tests/core/bytes_testutil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace kvtest;

namespace {

using Op = iFCOProp::Op;
constexpr iFCOProp::CmpResult T = iFCOProp::CMP_TRUE;
constexpr iFCOProp::CmpResult F = iFCOProp::CMP_FALSE;
constexpr iFCOProp::CmpResult W = iFCOProp::CMP_WRONG_PROP_TYPE;
constexpr iFCOProp::CmpResult U = iFCOProp::CMP_UNSUPPORTED;
// The order must match cRow::answers, because one index runs through both.
const Op kOps[6] = {iFCOProp::OP_EQ, iFCOProp::OP_NE, iFCOProp::OP_GT, iFCOProp::OP_LT, iFCOProp::OP_GE, iFCOProp::OP_LE};

// One row: a pair of values and the answers for EQ, NE, GT, LT, GE, LE.
struct cRow {
    const char* what;
    const iFCOProp* a;
    const iFCOProp* b;
    // Indexed like kOps; a true EQ does not imply a false NE, as the growing values show.
    iFCOProp::CmpResult answers[6];
};

TEST(FCOPropTest, SixOperationsOverEveryValueType)
{
    const cFCOPropInt32 minusOne(-1), zero32(0), seven32(7);
    const cFCOPropInt64 minusOne64(-1), zero64(0);
    // All bits set would be -1 in a signed comparison, so the true answer for GT proves that the
    // values are compared as unsigned.
    const cFCOPropUint64 allBits(std::numeric_limits<uint64_t>::max()), zeroU(0);
    // Strings compare by case: 'A' (0x41) is below 'a' (0x61), so "ABC" is less than "abc" and not
    // equal to it.
    const cFCOPropTSTRING abc(u"abc"), abd(u"abd"), ab(u"ab"), ABC(u"ABC");
    // For a growing size on the left EQ means "has not shrunk". 100 against 150 answers true to EQ
    // and also to NE, since the numbers differ; 150 against 100 answers false to EQ.
    const cFCOPropGrowingFile grow100(100), grow150(150);
    // Growing and plain 64-bit sizes may be compared with one another. The left operand picks the
    // rule.
    const cFCOPropInt64 plain150(150);
    // Equality with the undefined value always has an answer. An ordering does not: a defined left
    // side reports a wrong type, an undefined one reports the operation as unsupported.
    const iFCOProp* undef = cFCOUndefinedProp::GetInstance();

    const cRow rows[] = {
        {"int32 -1 vs 0", &minusOne, &zero32, {F, T, F, T, F, T}},
        {"int32 7 vs 7", &seven32, &seven32, {T, F, F, F, T, T}},
        {"int64 -1 vs 0", &minusOne64, &zero64, {F, T, F, T, F, T}},
        {"uint64 max vs 0", &allBits, &zeroU, {F, T, T, F, T, F}},
        {"abc vs abd", &abc, &abd, {F, T, F, T, F, T}},
        {"ab vs abc", &ab, &abc, {F, T, F, T, F, T}},
        {"ABC vs abc", &ABC, &abc, {F, T, F, T, F, T}},
        {"int32 vs int64", &zero32, &zero64, {W, W, W, W, W, W}},
        {"uint64 vs int64", &zeroU, &zero64, {W, W, W, W, W, W}},
        {"int32 vs undefined", &zero32, undef, {F, T, W, W, W, W}},
        {"string vs undefined", &abc, undef, {F, T, W, W, W, W}},
        {"undefined vs undefined", undef, undef, {T, F, U, U, U, U}},
        {"undefined vs int32", undef, &zero32, {F, T, U, U, U, U}},
        {"growing 100 vs 150", &grow100, &grow150, {T, T, F, T, F, T}},
        {"growing 150 vs 100", &grow150, &grow100, {F, T, T, F, T, F}},
        {"growing 150 vs int64 150", &grow150, &plain150, {T, F, F, F, T, T}},
        {"int64 150 vs growing 100", &plain150, &grow100, {F, T, T, F, T, F}},
        {"growing vs undefined", &grow100, undef, {F, T, W, W, W, W}},
    };
    for (const cRow& row : rows)
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(row.a->Compare(row.b, kOps[k]), row.answers[k]) << row.what << ", operation " << kOps[k];
}

TEST(FCOPropTest, OperationOutsideTheSixIsAnInternalError)
{
    const cFCOPropInt32 a(1), b(2);
    // The value 3 is none of the six operations, and it must raise an error instead of passing as
    // false.
    EXPECT_THROW(a.Compare(&b, static_cast<Op>(3)), eInternal);
}

TEST(FCOPropTest, TextAndCopy)
{
    EXPECT_EQ(cFCOPropInt32(-42).AsString(), u"-42");
    EXPECT_EQ(cFCOPropInt64(-9000000000LL).AsString(), u"-9000000000");
    EXPECT_EQ(cFCOPropUint64(std::numeric_limits<uint64_t>::max()).AsString(), u"18446744073709551615");
    EXPECT_EQ(cFCOUndefinedProp::GetInstance()->AsString(), u"n/a");

    cFCOPropInt64 target(5);
    const cFCOPropInt32 other(9);
    // Copying from a foreign type is silently ignored, so a caller gets no sign that the target
    // kept its old value.
    target.Copy(&other); // another type: nothing happens
    EXPECT_EQ(target.GetValue(), 5);
    // A growing size counts as a 64-bit integer here and is taken over.
    cFCOPropGrowingFile grow(77);
    target.Copy(&grow);
    EXPECT_EQ(target.GetValue(), 77);
    // The undefined property is one shared instance without a value to overwrite.
    EXPECT_THROW(cFCOUndefinedProp::GetInstance()->Copy(&target), eInternal);
}

TEST(FCOPropTest, RecordsInPlace)
{
    cMemoryArchive archive;
    cSerializerImpl writer(&archive, cSerializerImpl::S_WRITE);
    writer.Begin();
    cFCOPropInt32(-2).Write(&writer);
    cFCOPropInt64(0x0102030405060708LL).Write(&writer);
    cFCOPropUint64(0xFFFFFFFFFFFFFFFFULL).Write(&writer);
    cFCOPropTSTRING(u"hi").Write(&writer);
    // High bytes come first: -2 is fffffffe. The string has a 16-bit count, 0002, before its
    // units.
    EXPECT_EQ(Contents(archive), Hex("fffffffe 0102030405060708 ffffffffffffffff 0002 0068 0069"));
    EXPECT_THROW(cFCOUndefinedProp::GetInstance()->Write(&writer), eInternal);

    archive.Seek(0, cBidirArchive::BEGINNING);
    cSerializerImpl reader(&archive, cSerializerImpl::S_READ);
    reader.Begin();
    cFCOPropInt32 i32;
    cFCOPropInt64 i64;
    cFCOPropUint64 u64;
    cFCOPropTSTRING text;
    // The second argument is the version of the record; 0 is the one these types accept.
    i32.Read(&reader, 0);
    i64.Read(&reader, 0);
    u64.Read(&reader, 0);
    text.Read(&reader, 0);
    EXPECT_EQ(i32.GetValue(), -2);
    EXPECT_EQ(i64.GetValue(), 0x0102030405060708LL);
    EXPECT_EQ(u64.GetValue(), 0xFFFFFFFFFFFFFFFFULL);
    EXPECT_EQ(text.GetValue(), u"hi");

    struct {
        iFCOProp* prop;
        const char16_t* message;
    } const newer[] = {
        {&i32, u"Int32 Property Read"},
        {&i64, u"Int64 Property Read"},
        {&u64, u"uint64 Property Read"},
        {&text, u"String Property Read"},
    };
    // The archive has been read to its end by now, so getting the version error also shows that
    // the version is checked before any data is read.
    for (const auto& c : newer) {
        try {
            c.prop->Read(&reader, 1);
            ADD_FAILURE() << "no error";
        } catch (const eSerializerVersionMismatch& e) {
            EXPECT_EQ(e.GetMsg(), c.message);
        }
    }
    EXPECT_THROW(cFCOUndefinedProp::GetInstance()->Read(&reader, 0), eInternal);
}

// ---------------------------------------------------------------------------
// Property vectors

cFCOPropVector Of(std::initializer_list<int> items)
{
    // Grows as needed, so the resulting size depends on the largest item: {1} needs one word, {70}
    // needs three.
    cFCOPropVector v;
    for (int i : items)
        v.AddItemAndGrow(i);
    return v;
}

TEST(FCOPropVectorTest, SetsAndOperators)
{
    cFCOPropVector five(5);
    // Sizes are rounded up to whole 32-bit words, so 5 becomes 32.
    EXPECT_EQ(five.GetSize(), 32);
    EXPECT_TRUE(five.IsEmpty());
    // An item beyond the size is simply absent, not an error.
    EXPECT_FALSE(five.ContainsItem(40));
    // Removing an item that is in range but not set still succeeds.
    EXPECT_TRUE(five.RemoveItem(3));
    EXPECT_TRUE(five.IsEmpty());

    const cFCOPropVector a = Of({1, 3}), b = Of({3, 8});
    EXPECT_EQ(a | b, Of({1, 3, 8}));
    // Item 3 is in both sets and drops out; 1 and 8 are in one set each.
    EXPECT_EQ(a ^ b, Of({1, 8}));
    EXPECT_EQ(a & b, Of({3}));
    EXPECT_NE(a, b);

    cFCOPropVector wide = Of({70});
    EXPECT_EQ(wide.GetSize(), 96); // 70 / 32 + 1 words
    EXPECT_TRUE(wide.ContainsItem(70));
    cFCOPropVector narrow = Of({1});
    // The left side has to grow to three words first, or item 70 would be lost.
    narrow |= wide;
    EXPECT_GE(narrow.GetSize(), 96);
    EXPECT_TRUE(narrow.ContainsItem(1) && narrow.ContainsItem(70));
    // Equality looks at the items, not the size: one word and two words holding just item 1 are
    // equal.
    EXPECT_EQ(Of({1}), [] {
        cFCOPropVector grown = Of({1});
        grown.SetSize(64);
        return grown;
    }());
    // Assignment takes over the smaller size too, so the three words shrink to one.
    narrow = a; // dropping the array
    EXPECT_EQ(narrow.GetSize(), 32);
    EXPECT_EQ(narrow, a);

    cFCOPropVector masked = Of({0, 4, 5, 31});
    // The limit itself is excluded: 0 and 4 stay, 5 and 31 go.
    masked.KeepBelow(5);
    EXPECT_EQ(masked, Of({0, 4}));
}

TEST(FCOPropVectorTest, RecordRoundTripAndBoundedReads)
{
    cMemoryArchive archive;
    cSerializerImpl writer(&archive, cSerializerImpl::S_WRITE);
    writer.Begin();
    Of({0, 3, 31}).Write(&writer);
    Of({33}).Write(&writer);
    // The size in bits, 0x20 = 32, comes before the words. Items 0, 3 and 31 give 0x1 + 0x8 +
    // 0x80000000 = 0x80000009.
    EXPECT_EQ(Contents(archive).substr(0, 8), Hex("00000020 80000009"));

    archive.Seek(0, cBidirArchive::BEGINNING);
    cSerializerImpl reader(&archive, cSerializerImpl::S_READ);
    reader.Begin();
    cFCOPropVector back, wide;
    back.Read(&reader, 0);
    wide.Read(&reader, 0);
    EXPECT_EQ(back, Of({0, 3, 31}));
    EXPECT_EQ(wide, Of({33}));
    // Item 33 needs 33 / 32 + 1 = 2 words, and the record keeps that size.
    EXPECT_EQ(wide.GetSize(), 64);
    try {
        back.Read(&reader, 1);
        FAIL() << "no error";
    } catch (const eSerializerVersionMismatch& e) {
        EXPECT_EQ(e.GetMsg(), u"Property Vector Read");
    }

    // Sizes a damaged or forged file may hold.
    for (const char* size : {"7fffffff", "ffffffe0", "00000000", "00000021", "00000420"}) {
        // Refused are sizes that are not whole words (0x7fffffff, and 0x21 = 33), zero, and
        // 0xffffffe0, which is -32 when signed. 0x420 = 1056 is a whole number of words and is
        // refused all the same. The error must be the format error, not the one for running out of
        // data.
        cMemoryArchive bad;
        Fill(bad, Hex(size) + Hex("00000000"));
        cSerializerImpl badReader(&bad, cSerializerImpl::S_READ);
        badReader.Begin();
        cFCOPropVector v;
        EXPECT_THROW(v.Read(&badReader, 0), eSerializerInputStreamFmt) << size;
    }
}

} // namespace
