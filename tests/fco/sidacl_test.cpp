/*
 * Checks the SID and access list properties: building them from binary Windows structures,
 * printing, comparing, and writing and reading their records. Sid and MakeAcl produce the input
 * bytes, FromAcl loads them into a cNT31ACL, and WriteBody and ReadBody carry an object to its
 * record and back. Expected records are spelled out with Bytes and ArchiveString, so a change of
 * the stored layout shows up here. Account names are remembered by SID for the whole process, so a
 * test that needs an unnamed SID must use one that no other test names.
 */
#include "core/archive.h"
#include "fco/fcopackage.h"
#include "core/md5.h"
#include "core/serializerimpl.h"
#include "fco/fcoundefprop.h"
#include "fco/nt31acl.h"
#include "fco/sid.h"
#include "tests/support/faultbackend.h"
#include "platform/win32system.h"
#include "tests/support/serialtest.h"
#include "tests/support/testsupport.h"
#include "platform/lebytes.h"

#include <cstring>
#include <string>
#include <vector>

using kvtest::WriteBody;

namespace {

std::vector<BYTE> Sid(const TCHAR* text)
{
    PSID sid = nullptr;
    EXPECT_TRUE(ConvertStringSidToSidW(text, &sid)) << "bad SID text in the test";
    // Copied into the vector because the system allocated the SID and LocalFree releases it on the
    // next line.
    std::vector<BYTE> bytes(static_cast<const BYTE*>(sid), static_cast<const BYTE*>(sid) + GetLengthSid(sid));
    LocalFree(sid);
    return bytes;
}

// Reading back the body an object writes.
void ReadBody(const std::string& bytes, iSerializable& object, int32_t version = 0)
{
    cMemoryArchive archive;
    archive.Write(bytes.data(), static_cast<int>(bytes.size()));
    // Writing leaves the position at the end; without going back the reader would find no data.
    archive.Seek(0, cBidirArchive::BEGINNING);
    cSerializerImpl serializer(&archive, cSerializerImpl::S_READ);
    serializer.Begin();
    object.Read(&serializer, version);
    serializer.End();
}

// Each value is cut to its low byte and appended singly, so zero bytes are kept, which a plain C
// string literal would not allow.
std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += static_cast<char>(v);
    return s;
}

// Spells a string as a record holds it: a two byte length, then each unit high byte first. For
// example "A" becomes 0, 1, 0, 0x41. The high length byte is fixed at 0, so the text may have at
// most 255 units.
std::string ArchiveString(const std::u16string& text)
{
    std::string s = Bytes({0, static_cast<int>(text.size())});
    for (char16_t c : text)
        s += Bytes({c >> 8, c & 0xFF});
    return s;
}

struct cAceSpec {
    BYTE type;
    BYTE flags;
    DWORD mask;
    const TCHAR* sid;
    WORD padding = 0; // bytes after the SID inside the entry
};

// Lays out an ACL by hand: an 8 byte header, then for each entry the type, flags, 16 bit size and
// 32 bit mask, followed by the SID and zero padding. An entry for S-1-1-0 takes 8 + 12 = 20 bytes,
// so an ACL with it alone takes 28. Numbers are little endian, as Windows keeps them in memory.
std::vector<BYTE> MakeAcl(const std::vector<cAceSpec>& aces)
{
    std::vector<BYTE> acl(8);
    acl[0] = ACL_REVISION;
    for (const cAceSpec& a : aces) {
        std::vector<BYTE> sid = Sid(a.sid);
        std::vector<BYTE> ace(8 + sid.size() + a.padding);
        ace[0] = a.type;
        ace[1] = a.flags;
        // The size includes the padding, since a reader steps to the next entry by this number.
        le::Put16(&ace[2], static_cast<WORD>(ace.size()));
        le::Put32(&ace[4], a.mask);
        std::memcpy(&ace[8], sid.data(), sid.size());
        acl.insert(acl.end(), ace.begin(), ace.end());
    }
    // The total size and the count go in last, once the entries have been appended.
    le::Put16(&acl[2], static_cast<WORD>(acl.size()));
    le::Put16(&acl[4], static_cast<WORD>(aces.size()));
    return acl;
}

// The bytes are a local copy that dies on return, so the tests also depend on the list keeping no
// pointer into them.
cNT31ACL FromAcl(std::vector<BYTE> acl)
{
    RegisterFCOTypes();
    cNT31ACL list;
    list.SetFromACL(reinterpret_cast<PACL>(acl.data()));
    return list;
}

TSTRING HostName()
{
    TCHAR buf[256];
    // Goes in as the capacity of the buffer and comes back as the length without the terminator.
    DWORD size = 256;
    return GetComputerNameW(buf, &size) ? TSTRING(buf, size) : TSTRING();
}

} // namespace

TEST(SidProperty, TextFormsAndNames)
{
    // The rows include a SID whose name depends on the host, one without an account, which is
    // named "Unknown", and one whose authority does not fit in 32 bits and is printed in
    // hexadecimal.
    struct cCase {
        const TCHAR* sid;
        const TCHAR* text;
        TSTRING name;
    } cases[] = {
        {u"S-1-5-32-544", u"S-1-5-32-544", u"BUILTIN\\Administrators"},
        {u"S-1-1-0", u"S-1-1-0", u"Everyone"},
        {u"S-1-22-1-0", u"S-1-22-1-0", HostName() + u"\\root"},
        {u"S-1-5-21-7-8-9-1001", u"S-1-5-21-7-8-9-1001", u"Unknown"},
        {u"S-1-0x010000000005-4", u"S-1-0x010000000005-4", u"Unknown"},
    };
    for (const cCase& c : cases) {
        std::vector<BYTE> bytes = Sid(c.sid);
        cSID sid(bytes.data());
        EXPECT_EQ(sid.AsString(), c.text);
        EXPECT_EQ(sid.GetAccountName(), c.name) << std::string(c.name.begin(), c.name.end()).size();
    }
    cSID null;
    EXPECT_EQ(null.AsString(), u"Null");
    EXPECT_EQ(null.GetAccountName(), u"");
    // A null value is stored as a two byte flag of 1 with nothing after it; a real SID starts with
    // 0, 0.
    EXPECT_EQ(WriteBody(null), Bytes({0, 1}));
    // Not a SID at all: the value stays null.
    BYTE junk[8] = {7, 200, 0, 0, 0, 0, 0, 0};
    // Revision 7 and 200 parts break the format, which has revision 1 and at most 15 parts.
    cSID bad(junk);
    EXPECT_EQ(bad.AsString(), u"Null");
}

TEST(SidProperty, RecordCarriesTheWholeSidAndTheCachedName)
{
    std::vector<BYTE> bytes = Sid(u"S-1-5-32-544");
    cSID admins(bytes.data());
    std::string body = WriteBody(admins);
    // After the two flag bytes come the six authority bytes in swapped pairs, so the 5 stands
    // before a 0. Then 0, 2 counts the parts, and 32 and 0x220 = 544 follow with the high byte
    // first. That makes 18 bytes before the name.
    EXPECT_EQ(body, Bytes({0, 0, 0, 0, 0, 0, 5, 0, 0, 2, 0, 0, 0, 32, 0, 0, 2, 0x20})
                        + ArchiveString(u"BUILTIN\\Administrators"));
    cSID back;
    ReadBody(body, back);
    EXPECT_EQ(back.Compare(&admins, iFCOProp::OP_EQ), iFCOProp::CMP_TRUE);
    EXPECT_EQ(back.AsString(), u"S-1-5-32-544");

    // A stored name for a SID already named in this process does not replace
    // the name; a SID first met in a record takes the stored one.
    std::string renamed = body.substr(0, 18) + ArchiveString(u"Someone Else");
    ReadBody(renamed, back);
    EXPECT_EQ(back.GetAccountName(), u"BUILTIN\\Administrators");
    // The last part is 0x7F01 = 32513, which no other test here uses, so this record is the first
    // to name the SID.
    std::string fresh = Bytes({0, 0, 0, 0, 0, 0, 5, 0, 0, 2, 0, 0, 0, 32, 0, 0, 0x7F, 0x01}) + ArchiveString(u"STORED\\name");
    cSID stored;
    ReadBody(fresh, stored);
    EXPECT_EQ(stored.AsString(), u"S-1-5-32-32513");
    EXPECT_EQ(stored.GetAccountName(), u"STORED\\name");
    // Starts with a real SID, so the read has to clear the old value and not merely leave a null
    // one alone.
    cSID nullBack(bytes.data());
    ReadBody(Bytes({0, 1}), nullBack);
    EXPECT_EQ(nullBack.AsString(), u"Null");
}

TEST(SidProperty, RecordsOfEveryLengthReadBackAndShortOnesRaise)
{
    // The SIDs have one, two and five parts, which covers different record lengths.
    for (const TCHAR* text : {u"S-1-1-0", u"S-1-5-32-544", u"S-1-5-21-1-2-3-1001"}) {
        std::vector<BYTE> bytes = Sid(text);
        cSID sid(bytes.data());
        std::string body = WriteBody(sid);
        cSID back;
        ReadBody(body, back);
        EXPECT_EQ(back.AsString(), sid.AsString()) << body.size();
        EXPECT_EQ(back.Compare(&sid, iFCOProp::OP_EQ), iFCOProp::CMP_TRUE) << body.size();
        // Tries each proper prefix from one byte up to one short of the whole, so a missing byte
        // in any field must raise.
        for (size_t cut = 1; cut < body.size(); ++cut)
            EXPECT_THROW(ReadBody(body.substr(0, cut), back), eArchiveEOF) << "cut at " << cut;
    }
}

TEST(SidProperty, ComparesByIdentityForEqualityOnly)
{
    // a and b differ in the part before last and share the 500 at the end. a2 has the same bytes
    // as a in another buffer, so equality cannot rest on addresses.
    std::vector<BYTE> a = Sid(u"S-1-22-1-500"), b = Sid(u"S-1-22-2-500"), a2 = Sid(u"S-1-22-1-500");
    cSID sa(a.data()), sb(b.data()), sa2(a2.data()), null;
    EXPECT_EQ(sa.Compare(&sa2, iFCOProp::OP_EQ), iFCOProp::CMP_TRUE);
    EXPECT_EQ(sa.Compare(&sb, iFCOProp::OP_EQ), iFCOProp::CMP_FALSE) << "same relative id, other domain";
    EXPECT_EQ(sa.Compare(&sb, iFCOProp::OP_NE), iFCOProp::CMP_TRUE);
    EXPECT_EQ(sa.Compare(&null, iFCOProp::OP_EQ), iFCOProp::CMP_FALSE);
    EXPECT_EQ(null.Compare(&null, iFCOProp::OP_EQ), iFCOProp::CMP_TRUE);
    EXPECT_EQ(sa.Compare(&sa2, iFCOProp::OP_GT), iFCOProp::CMP_UNSUPPORTED);
    const iFCOProp* undef = cFCOUndefinedProp::GetInstance();
    EXPECT_EQ(sa.Compare(undef, iFCOProp::OP_EQ), iFCOProp::CMP_FALSE);
    EXPECT_EQ(sa.Compare(undef, iFCOProp::OP_NE), iFCOProp::CMP_TRUE);
    // An undefined value can be tested for equality or inequality; an ordering against it reports
    // the wrong type, whereas an ordering between two SIDs is unsupported.
    EXPECT_EQ(sa.Compare(undef, iFCOProp::OP_LT), iFCOProp::CMP_WRONG_PROP_TYPE);
    cNT31ACL other;
    EXPECT_EQ(sa.Compare(&other, iFCOProp::OP_EQ), iFCOProp::CMP_WRONG_PROP_TYPE);
    null.Copy(&sb);
    EXPECT_EQ(null.Compare(&sb, iFCOProp::OP_EQ), iFCOProp::CMP_TRUE);
}

TEST(AclProperty, EntriesPrintWithTrusteeMaskAndFlags)
{
    // Flags 0x13 are 0x01 + 0x02 + 0x10, printed as OiCiIa, and 0xC0 is 0x40 + 0x80, printed as
    // FaSa. The size in the text is 8 + 24 + 36 + 20 + 20 = 108, so it includes the entry that is
    // not kept.
    cNT31ACL list = FromAcl(MakeAcl({
        {ACCESS_ALLOWED_ACE_TYPE, 0x13, 0x001F01FF, u"S-1-5-32-544"},
        {ACCESS_DENIED_ACE_TYPE, 0xC0, 0x00120089, u"S-1-5-21-7-8-9-1001"},
        {SYSTEM_AUDIT_ACE_TYPE, 0, 0x10000000, u"S-1-1-0"},
        {3, 0, 0x1, u"S-1-1-0"}, // a type the list does not keep
    }));
    EXPECT_EQ(list.GetForm(), cNT31ACL::FORM_ENTRIES);
    // Counts the entries kept, unlike GetEntryCount below, so the two may differ for one list.
    EXPECT_EQ(list.GetSize(), 3);
    EXPECT_EQ(list.GetEntryCount(), 4) << "the count is the system's";
    // A trustee with a known account prints as its name with the SID in brackets, one without as
    // the bare SID.
    EXPECT_EQ(list.AsString(), TSTRING(u"Revision 2, Size: 108, Number of ACEs: 4\n"
                                       u"Allow: BUILTIN\\Administrators (S-1-5-32-544)\n   Mask:0x001f01ff Flags: OiCiIa\n"
                                       u"Deny:  S-1-5-21-7-8-9-1001\n   Mask:0x00120089 Flags: FaSa\n"
                                       u"Audit: Everyone (S-1-1-0)\n   Mask:0x10000000 Flags: None"));
    iFCOPropListElemIter* it = list.GetElemIter();
    int n = 0;
    for (it->SeekBegin(); !it->Done(); it->Next())
        EXPECT_NE(it->GetElem(), nullptr) << ++n;
    EXPECT_FALSE(it->IsEmpty());
    it->DestroyIter();

    cNT31ACL null;
    // A null pointer is accepted and gives a null list, which equals itself and differs from a
    // list with entries.
    null.SetFromACL(nullptr);
    EXPECT_EQ(null.AsString(), u"Null");
    EXPECT_EQ(null.Compare(&list, iFCOProp::OP_EQ), iFCOProp::CMP_FALSE);
    EXPECT_EQ(null.Compare(&null, iFCOProp::OP_EQ), iFCOProp::CMP_TRUE);
}

TEST(AclProperty, ComparisonFollowsEntriesInOrder)
{
    std::vector<cAceSpec> ab = {{0, 0, 1, u"S-1-22-1-1"}, {0, 0, 2, u"S-1-22-1-2"}};
    // The same two entries in reverse order: the order carries meaning, so the lists must not be
    // equal.
    std::vector<cAceSpec> ba = {ab[1], ab[0]};
    cNT31ACL x = FromAcl(MakeAcl(ab)), y = FromAcl(MakeAcl(ab)), z = FromAcl(MakeAcl(ba));
    EXPECT_EQ(x.Compare(&y, iFCOProp::OP_EQ), iFCOProp::CMP_TRUE);
    EXPECT_EQ(x.Compare(&z, iFCOProp::OP_EQ), iFCOProp::CMP_FALSE);
    EXPECT_EQ(x.Compare(&z, iFCOProp::OP_NE), iFCOProp::CMP_TRUE);
    EXPECT_EQ(x.Compare(&y, iFCOProp::OP_LT), iFCOProp::CMP_UNSUPPORTED);
    const iFCOProp* undef = cFCOUndefinedProp::GetInstance();
    EXPECT_EQ(x.Compare(undef, iFCOProp::OP_EQ), iFCOProp::CMP_FALSE);
    EXPECT_EQ(x.Compare(undef, iFCOProp::OP_NE), iFCOProp::CMP_TRUE);
}

TEST(AclProperty, OverTwoKilobytesKeepsOnlyADigestOfTheIdentities)
{
    // Entries of 4 + 4 + 12 (S-1-5-n) bytes; padding brings the ACL to
    // exactly 2048 and 2049 bytes in use.
    auto aces = [](WORD extra) {
        std::vector<cAceSpec> v;
        for (int i = 0; i < 101; ++i)
            v.push_back({ACCESS_ALLOWED_ACE_TYPE, 0, 0x120089, u"S-1-5-4242"});
        // The last entry differs in SID and mask, so a digest that stopped early or repeated the
        // first entry would not match. It alone takes the padding.
        v.push_back({ACCESS_ALLOWED_ACE_TYPE, 0, 0x1, u"S-1-3-4242", extra});
        return v;
    };
    // 8 + 102 x 20 = 2048.
    cNT31ACL at = FromAcl(MakeAcl(aces(0)));
    EXPECT_EQ(at.GetAclSize(), 2048);
    EXPECT_EQ(at.GetForm(), cNT31ACL::FORM_ENTRIES);
    cNT31ACL over = FromAcl(MakeAcl(aces(1)));
    EXPECT_EQ(over.GetForm(), cNT31ACL::FORM_DIGEST);
    // 22 characters are what 16 bytes need at six bits each: 128 / 6 rounded up.
    EXPECT_EQ(over.AsString().size(), 22u);
    EXPECT_EQ(over.GetSize(), 0);
    std::string body = WriteBody(over);
    EXPECT_EQ(body.size(), 2u + 16u) << "the form and the digest alone";

    // The digest is the MD5 of each entry's type, flags and mask and its SID
    // without any account name.
    std::string identities;
    for (int i = 0; i < 102; ++i) {
        bool last = i == 101;
        // Type and flags take two bytes each, the mask four and the SID 14, so an entry adds 22
        // bytes. The final 0x10, 0x92 is 4242. The padding byte is not part of the digest.
        identities += Bytes({0, 0, 0, 0});
        identities += last ? Bytes({0, 0, 0, 1}) : Bytes({0, 0x12, 0, 0x89});
        identities += Bytes({0, 0, 0, 0, 0, 0, last ? 3 : 5, 0, 0, 1, 0, 0, 0x10, 0x92});
    }
    Md5Context md5;
    Md5Init(&md5);
    Md5Update(&md5, identities.data(), identities.size());
    Md5Final(&md5);
    EXPECT_EQ(std::memcmp(over.GetDigest().GetDigest(), md5.digest, 16), 0);

    cNT31ACL back;
    ReadBody(body, back);
    EXPECT_EQ(back.Compare(&over, iFCOProp::OP_EQ), iFCOProp::CMP_TRUE);
    // Both lists have the same entries apart from padding, yet a digest does not equal a list kept
    // as entries.
    EXPECT_EQ(back.Compare(&at, iFCOProp::OP_EQ), iFCOProp::CMP_FALSE);
}

TEST(AclProperty, ReadingSettingAndCopyingReplaceWhatTheListHeld)
{
    cNT31ACL list = FromAcl(MakeAcl({{0, 2, 7, u"S-1-1-0"}, {1, 0, 9, u"S-1-22-2-0"}}));
    std::string body = WriteBody(list);
    // From its first step the list already holds two entries, so loading that appended instead of
    // replacing would give 4. The second round repeats this after the other ways of filling it.
    for (int round = 0; round < 2; ++round) {
        ReadBody(body, list);
        EXPECT_EQ(list.GetSize(), 2);
        // The temporary vector lives until the end of the statement, long enough for the call to
        // read it.
        list.SetFromACL(reinterpret_cast<PACL>(MakeAcl({{0, 2, 7, u"S-1-1-0"}, {1, 0, 9, u"S-1-22-2-0"}}).data()));
        EXPECT_EQ(list.GetSize(), 2);
        cNT31ACL copy = list;
        // The copy is already full from its construction, so Copy too must replace its entries.
        copy.Copy(&list);
        EXPECT_EQ(copy.GetSize(), 2);
        EXPECT_EQ(copy.Compare(&list, iFCOProp::OP_EQ), iFCOProp::CMP_TRUE);
    }
    EXPECT_THROW(ReadBody(body, list, 2), eSerializerVersionMismatch);
    EXPECT_THROW(ReadBody(body.substr(0, body.size() - 3), list), eArchiveEOF);
}

TEST(AclProperty, FailingAclInformationRaisesAndLeavesTheListNull)
{
    std::vector<BYTE> acl = MakeAcl({{0, 0, 1, u"S-1-1-0"}});
    cNT31ACL list = FromAcl(acl);
    // Installed after FromAcl, so the first load succeeds and the list holds an entry when the
    // second one fails. The null form afterwards shows that the old contents were dropped.
    cFaultSecurityBackend fake;
    fake.Fail("GetAclInformation", ERROR_INVALID_ACL);
    EXPECT_THROW(list.SetFromACL(reinterpret_cast<PACL>(acl.data())), eWin32);
    EXPECT_EQ(list.GetForm(), cNT31ACL::FORM_NULL);
    EXPECT_EQ(list.GetSize(), 0);
}
