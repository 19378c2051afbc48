/*
 * Feeds one byte string to the policy reader twice, first executing it and then only checking it,
 * with the parser helper's static state reset before each pass and once more at the end.
 */
#include "tests/policy/policyfuzz.h"
#include "core/error.h"
#include "fco/fcospeclist.h"
#include "policy/parserhelper.h"
#include "policy/parserpackage.h"
#include "policy/policyparser.h"
#include "tests/policy/policytestutil.h"

#include <sstream>
#include <string>
#include <vector>

namespace kvtest {

void RunPolicyFuzzInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        cParserPackage::GetInstance();
        RegisterTestGenres();
        return true;
    }();
    (void)ready;
    static cScopedMachineName machine(u"Alpha");
    cErrorBucketNull bucket;
    // Built with an explicit length, so NUL bytes in the input reach the stream.
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (bool check : {false, true}) {
        cParserHelper::Reset();
        try {
            // Parsing consumes the stream, so each pass opens its own.
            std::istringstream in(text);
            cPolicyParser parser(in);
            if (check) {
                parser.Check(&bucket);
            } else {
                std::vector<cGenreSpecListPair> pairs;
                parser.Execute(pairs, &bucket);
            }
        } catch (const eError&) {
        }
    }
    cParserHelper::Reset();
}

} // namespace kvtest
