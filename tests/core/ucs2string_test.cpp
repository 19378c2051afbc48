/*
 * Exercises the shared string buffer and the reference count on which such sharing relies. Strings
 * are copied, then resized or byte-swapped, and the other copy is read again to prove it did not
 * change. Two small counted types make the end of a lifetime visible, one by counting destructor
 * runs and one by setting a flag.
 */
#include "core/refcountobj.h"
#include "core/coreerrors.h"
#include "core/ucs2string.h"

#include <gtest/gtest.h>

TEST(Ucs2String, EmptyAndCompare)
{
    cUcs2String empty;
    EXPECT_EQ(empty.GetLength(), 0);
    EXPECT_EQ(empty.GetCString()[0], 0);
    empty.SwapBytes();
    EXPECT_EQ(empty.GetLength(), 0);
    EXPECT_EQ(cUcs2String(u"ab").Compare(cUcs2String(u"ab")), 0);
    // Length decides before content: "ab" ranks above "b" although 'a' sorts before 'b'.
    EXPECT_EQ(cUcs2String(u"ab").Compare(cUcs2String(u"b")), 1);
    EXPECT_EQ(cUcs2String(u"b").Compare(cUcs2String(u"ab")), -1);
    // Equal lengths compare bytes in memory order, low byte first.
    EXPECT_EQ(cUcs2String(u"\u0100").Compare(cUcs2String(u"\u0001")), -1);
}

TEST(Ucs2String, CopyOnWrite)
{
    cUcs2String a(u"xyz");
    cUcs2String b = a;
    b.Resize(5);
    EXPECT_EQ(a.GetLength(), 3);
    EXPECT_EQ(std::u16string(a.GetCString()), u"xyz");
    EXPECT_EQ(b.GetLength(), 5);
    EXPECT_EQ(b.begin()[3], 0);
    cUcs2String c = a;
    c.SwapBytes();
    EXPECT_EQ(a.begin()[0], u'x');
    // Swapping turns 0x0078 into 0x7800.
    EXPECT_EQ(c.begin()[0], static_cast<char16_t>(u'x' << 8));
    c.SwapBytes();
    EXPECT_EQ(c.Compare(a), 0);
    a.Resize(0);
    EXPECT_EQ(a.GetLength(), 0);
    cUcs2String& self = a;
    b = self;
    a = self; // assigning a string to itself keeps it
    EXPECT_EQ(a.GetLength(), 0);
    EXPECT_EQ(b.GetLength(), 0);
    cUcs2String d(u"kept");
    cUcs2String& sameD = d;
    d = sameD;
    EXPECT_EQ(std::u16string(d.GetCString()), u"kept");
}

namespace {
struct cCounted : cRefCountObj {
    static int destroyed;
    ~cCounted() override { ++destroyed; }
};
int cCounted::destroyed = 0;

// Destroy is overridden to set a flag, so an object on the stack can reach count zero without
// being deleted and still be inspected.
struct cKept : cRefCountObj {
    bool gone = false;
    void Destroy() override { gone = true; }
};
} // namespace

TEST(RefCountObj, LivesByItsCount)
{
    auto* o = new cCounted;
    EXPECT_EQ(o->AddReference(), 2);
    o->Release();
    EXPECT_EQ(cCounted::destroyed, 0);
    o->Release();
    EXPECT_EQ(cCounted::destroyed, 1);

    cKept k;
    k.Release();
    EXPECT_TRUE(k.gone);
    try {
        // A count that has reached zero cannot be revived: the call throws and the count stays 0.
        k.AddReference();
        FAIL();
    } catch (const eInternal& e) {
        EXPECT_EQ(e.GetMsg(), u"File: refcountobj Line: 93");
    }
    EXPECT_EQ(k.GetRefCount(), 0);
}
