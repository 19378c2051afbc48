// One fuzz input through the policy reader, as the libFuzzer target and the
// mutation test run it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvtest {

// Parses the bytes as a policy with cPolicyParser::Execute and then with
// cPolicyParser::Check, over the test genres, from a reset parser helper.
// The system's errors (eError) are expected and swallowed; anything else
// leaves through here.
void RunPolicyFuzzInput(const uint8_t* data, size_t size);

} // namespace kvtest
