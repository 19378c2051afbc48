/*
 * Pins what error objects promise to the rest of the program: an ID computed from the class name,
 * a registered text found under that ID, and a message laid out from the constructor's arguments.
 * The ID is the cksum CRC of the name, so the tests compare it with the system's own cksum tool
 * and then test the CRC routine by itself. The message table and the package are shared instances,
 * so what one test registers is visible to the others.
 */
#include "core/corepackage.h"
#include "core/coreerrors.h"
#include "core/crc32.h"
#include "core/errortable.h"
#include "core/fsservices.h"
#include "platform/win32base.h"
#include "tests/support/testsupport.h"

#include <cstdio>
#include <string>

namespace {

// The CRC that the POSIX cksum utility prints for the bytes of text.
uint32_t CksumOf(const std::string& text)
{
    // The name goes to the shell inside single quotes, so it must not contain one; the class names
    // passed here are plain identifiers. printf '%s' adds no line feed, which would count as one
    // more byte and change the CRC.
    std::string cmd = "printf '%s' '" + text + "' | cksum";
    FILE* p = popen(cmd.c_str(), "r");
    unsigned long crc = 0;
    // cksum prints the CRC first and the byte count after it, so reading one number is enough.
    if (!p || fscanf(p, "%lu", &crc) != 1)
        ADD_FAILURE() << "cannot run cksum";
    if (p)
        pclose(p);
    return static_cast<uint32_t>(crc);
}

} // namespace

TEST(ErrorId, IsTheCksumOfTheClassName)
{
    EXPECT_EQ(eCmdLine::ErrorId(), 2823385900u);
    struct Row {
        uint32_t id;
        const char* name;
    } rows[] = {
        {eCmdLine().GetErrorId(), "eCmdLine"},
        {eCmdLineMutEx().GetErrorId(), "eCmdLineMutEx"},
        {eSerializerInputStremTypeArray().GetErrorId(), "eSerializerInputStremTypeArray"},
        {eArchiveCrypto().GetErrorId(), "eArchiveCrypto"},
        {eInternal().GetErrorId(), "eInternal"},
        {eSerializer().GetErrorId(), "eSerializer"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.id, CksumOf(r.name)) << r.name;
    EXPECT_NE(eCmdLine::ErrorId(), eCmdLineMutEx::ErrorId());
}

TEST(ErrorTable, FirstRegistrationWinsAndUnknownIsEmpty)
{
    auto& table = cErrorMessageTable::GetInstance();
    // The ID must be one that nothing else registers: the first text wins, so an earlier entry
    // would fail the lookup below, and Remove would then delete that entry.
    table.Add(0x12345678u, u"first");
    table.Add(0x12345678u, u"second");
    EXPECT_EQ(table.Lookup(0x12345678u), u"first");
    EXPECT_EQ(table.Lookup(0x0BADF00Du), u"");
    // The test leaves the shared table as it found it.
    table.Remove(0x12345678u);
    EXPECT_FALSE(table.Contains(0x12345678u));
}

TEST(CorePackage, RegistersTheCatalogueAndStrings)
{
    auto& pkg = cFoundationPackage::GetInstance();
    EXPECT_EQ(&pkg, &cFoundationPackage::GetInstance());
    EXPECT_EQ(pkg.GetString(STR_ERROR), u"### Error");
    EXPECT_EQ(pkg.GetString(STR_MEMARCHIVE_ERROR), u"Error occured in internal memory file");
    // A number without a string gives an empty string, and so does a negative one; neither raises
    // an error.
    EXPECT_EQ(pkg.GetString(22), u"");
    EXPECT_EQ(pkg.GetString(-1), u"");
    auto& table = cErrorMessageTable::GetInstance();
    EXPECT_EQ(table.Lookup(eCmdLineMutEx::ErrorId()), u"Specified command line switches are mutually exclusive.");
    EXPECT_EQ(table.Lookup(eUnknownEscapeEncoding::ErrorId()), u"Unknown encoding in display encoder input.");
}

TEST(ErrorLayouts, MessagesAsTheyAreShown)
{
    // The result is not needed; the call makes sure the package exists before the messages below
    // are built.
    cFoundationPackage::GetInstance();
    EXPECT_EQ(eFileOpen(u"a.dat", u"Access is denied.").GetMessageText(), u"Filename: a.dat\nAccess is denied.");
    EXPECT_EQ(eFileSeek(u"In cFile::Seek - Invalid origin parameter").GetMessageText(),
              u"In cFile::Seek - Invalid origin parameter");
    EXPECT_EQ(eArchiveCrypto(u"secret.dat", u"x").GetMessageText(), u"xFile could not be decrypted.");
    EXPECT_EQ(eSerializerVersionMismatch(u"m").GetMessageText(), u"m");
    // The third argument decides how the name is joined to the message: TY_MEMORY puts it on a new
    // line after a label, 0 appends it directly, giving "mn", and the unknown value 9 gives a new
    // line without a label.
    EXPECT_EQ(eSerializerVersionMismatch(u"m", u"blk", eSerializer::TY_MEMORY).GetMessageText(),
              u"m\nMemory Block: blk");
    EXPECT_EQ(eSerializerVersionMismatch(u"m", u"n", 0).GetMessageText(), u"mn");
    EXPECT_EQ(eSerializerVersionMismatch(u"m", u"n", 9).GetMessageText(), u"m\nn");
    EXPECT_EQ(FormatFileErrorText(u"", u"f"), u"Filename: f\n");
    EXPECT_EQ(eInternal(u"genreswitcher", 81).GetMsg(), u"File: genreswitcher Line: 81");
    EXPECT_EQ(eInternal(u"x", 0).GetMsg(), u"File: x Line: 0");
    EXPECT_EQ(eInternal(eInternal::tMessage{u"state"}).GetMsg(), u"state");
}

TEST(ErrorLayouts, Win32Messages)
{
    EXPECT_EQ(eWin32(nullptr, nullptr, 0).GetMsg(), u"Error");
    // ERROR_NO_MORE_FILES adds no system text, so the message ends after the argument.
    EXPECT_EQ(eWin32(u"FindNextFile", u"C:\\x", ERROR_NO_MORE_FILES).GetMsg(), u"FindNextFile failed for C:\\x");
    SetLastError(ERROR_ACCESS_DENIED);
    // The code -1 stands for the thread's last error, so SetLastError has to come directly before
    // the constructor.
    EXPECT_EQ(eWin32(u"GetAclInformation", nullptr, -1).GetMsg(),
              u"GetAclInformation failed:\nAccess is denied.");
    EXPECT_EQ(eWin32(nullptr, u"arg", 0, 1).GetFlags(), 1u);
}

// Messages take the system's texts without the line end the system closes
// them with, whichever way they are asked for.
TEST(ErrorLayouts, SystemTextsWithoutTheirLineEnd)
{
    const struct {
        uint32_t code;
        const char16_t* text;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified."},
        {ERROR_PATH_NOT_FOUND, u"The system cannot find the path specified."},
        {ERROR_ACCESS_DENIED, u"Access is denied."},
        {ERROR_DISK_FULL, u"There is not enough space on the disk."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SystemMessageText(c.code), c.text);
        TSTRING text;
        FormatWin32ErrorText(text, static_cast<int>(c.code));
        EXPECT_EQ(text, c.text);
        // GetSystemErrorText takes no code and reads the last error, which must therefore be set
        // just before it is called.
        SetLastError(c.code);
        EXPECT_EQ(cWin32FSServices().GetSystemErrorText(), c.text);
    }
    EXPECT_EQ(SystemMessageText(0xFFFF), u"");
}

TEST(ErrorPoly, KeepsTheIdentityOfTheFirstError)
{
    eCmdLineMutEx e(u"-a, -b", 1);
    ePoly p(e);
    // Copying an ePoly must carry over the stored ID. If it took the ID of its own class, the
    // original error could no longer be recognised after the second copy.
    ePoly pp(p);
    EXPECT_EQ(pp.GetErrorId(), eCmdLineMutEx::ErrorId());
    EXPECT_EQ(pp.GetMsg(), u"-a, -b");
    EXPECT_EQ(pp.GetFlags(), 1u);
}

TEST(Crc32, CksumForm)
{
    Crc32Context c;
    Crc32Init(&c);
    Crc32Final(&c);
    EXPECT_EQ(c.crc, 0xFFFFFFFFu);
    EXPECT_EQ(Crc32Of("eCmdLine", 8), 2823385900u);
    Crc32Init(&c);
    Crc32Update(&c, "eCmd", 4);
    // An empty piece in the middle must change nothing. The three calls add up to the same 8 bytes
    // as the single call above, so the CRC has to be the same.
    Crc32Update(&c, "", 0);
    Crc32Update(&c, "Line", 4);
    Crc32Final(&c);
    EXPECT_EQ(c.crc, 2823385900u);
}
