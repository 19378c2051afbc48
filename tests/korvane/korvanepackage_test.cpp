// The main program's package: its texts and error texts.
#include "korvane/korvaneerrors.h"
#include "korvane/korvanepackage.h"

#include "core/errortable.h"
#include "tests/support/app/appstart.h"

#include <gtest/gtest.h>

TEST(KorvanePackage, HoldsEveryTextFromZeroTo102)
{
    kvtest::StartApp();
    cKorvanePackage& package = cKorvanePackage::GetInstance();
    EXPECT_EQ(&package, &cKorvanePackage::GetInstance());
    // The ids run without a gap from 0 to 102; just outside that range, at 103 and -1, the result
    // is an empty string and not an error.
    for (int id = 0; id <= 102; ++id)
        EXPECT_FALSE(package.GetString(id).empty()) << id;
    EXPECT_TRUE(package.GetString(103).empty());
    EXPECT_TRUE(package.GetString(-1).empty());
    // Fixed texts at chosen ids catch a table that is complete but shifted by one, which the loop
    // above would let through.
    EXPECT_EQ(package.GetString(28), u")");
    EXPECT_EQ(package.GetString(84), u")");
    EXPECT_EQ(package.GetString(70), u"korvane");
    EXPECT_EQ(package.GetString(11), u"Checking section %s only.\n");
    EXPECT_EQ(package.GetString(102), u"Generating information for: ");
}

TEST(KorvanePackage, TestUsageLinesUpItsColumns)
{
    const TSTRING usage = KorvaneString(STR_KV_USAGE_TEST);
    // The second column starts where the mode line's long form does.
    const size_t modeColumn = usage.find(u"--test") - usage.find(u"  -m t");
    const size_t lineStart = usage.find(u"  -e ");
    ASSERT_NE(lineStart, TSTRING::npos);
    EXPECT_EQ(usage.find(u"--email", lineStart) - lineStart, modeColumn);
    EXPECT_NE(usage.find(u"  -e \"MAPI Name\"       --email \"MAPI Name\"\n"), TSTRING::npos);
    EXPECT_NE(usage.find(u"Only one address may be entered.\n\n"), TSTRING::npos);
}

TEST(KorvanePackage, RegistersEachErrorUnderItsOwnId)
{
    kvtest::StartApp();
    // Called for its effect only: the package has to exist before the table is searched for its
    // errors.
    cKorvanePackage::GetInstance();
    const cErrorMessageTable& table = cErrorMessageTable::GetInstance();
    EXPECT_EQ(table.Lookup(eICBadPol().GetErrorId()), u"Policy file does not match policy used to create database.");
    EXPECT_EQ(table.Lookup(eMailPipedCmdFailed().GetErrorId()), u"Execution of mail program failed.");
    EXPECT_EQ(table.Lookup(eKVInvalidPortNumber().GetErrorId()), u"Invalid SMTP port number.\nValid ports: [0-65535]\n");
    EXPECT_EQ(table.Lookup(eVelmoxCmdFailed().GetErrorId()), u"VELMOX exited with non-zero status: ");
    // The id is computed from the class name, so renaming an error class changes its id.
    EXPECT_EQ(eICBadPol().GetErrorId(), eError::ComputeId("eICBadPol"));
}
