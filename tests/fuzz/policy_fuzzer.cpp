// libFuzzer entry of the policy reader: scanner, grammar, parser helper and
// driver over the policy tests' genres.
#include "tests/policy/policyfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvtest::RunPolicyFuzzInput(data, size);
    return 0;
}
