#include "tests/policy/policytest.h"
#include "policy/parserhelper.h"
#include "policy/parserpackage.h"
#include "policy/policyparser.h"

#include <sstream>

namespace kvtest {

PolicyTest::PolicyTest()
{
    RegisterTestGenres();
    cParserHelper::Reset();
    cGenreSwitcher::GetInstance().SelectGenre(cGenreSwitcher::GENRE_NTFS);
}

PolicyTest::~PolicyTest() { cParserHelper::Reset(); }

std::vector<cGenreSpecListPair> PolicyTest::Execute(const std::string& text)
{
    std::istringstream in(text);
    cPolicyParser parser(in);
    std::vector<cGenreSpecListPair> pairs;
    parser.Execute(pairs, &bucket);
    return pairs;
}

void PolicyTest::Check(const std::string& text)
{
    std::istringstream in(text);
    cPolicyParser parser(in);
    parser.Check(&bucket);
}

} // namespace kvtest

namespace {

// The packages exist before any test runs (creating the core package sets
// the program's locale, which must not happen in the middle of a test).
class cParserPackageEnvironment : public testing::Environment {
public:
    void SetUp() override { cParserPackage::GetInstance(); }
};

testing::Environment* const gParserPackage = testing::AddGlobalTestEnvironment(new cParserPackageEnvironment);

} // namespace
