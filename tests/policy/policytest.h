// The policy tests' fixture and helpers over the test genres.
#pragma once

#include "policy/parsererrors.h"
#include "tests/policy/policytestutil.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace kvtest {

// What a call raised: the error's id and message, or id 0 when it raised
// nothing.
struct cRaised {
    uint32_t id = 0;
    std::string message;
    bool operator==(const cRaised&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const cRaised& raised)
{
    return out << "error " << raised.id << " \"" << raised.message << "\"";
}
template <class F>
cRaised RaisedBy(F&& f)
{
    try {
        f();
    } catch (const eError& e) {
        return {e.GetErrorId(), Narrow(e.GetMsg())};
    }
    return {};
}

// Every test starts and ends with a clean parser helper, the test genres
// registered, the default genre current and a computer named "Alpha".
class PolicyTest : public ::testing::Test {
protected:
    PolicyTest();
    ~PolicyTest() override;

    // cPolicyParser::Execute of the text; the pairs it appended.
    std::vector<cGenreSpecListPair> Execute(const std::string& text);
    // DescribePairs of Execute.
    std::string Rules(const std::string& text) { return DescribePairs(Execute(text)); }
    void Check(const std::string& text);

    cCollectBucket bucket;
    cScopedMachineName machine{u"Alpha"};
};

} // namespace kvtest
