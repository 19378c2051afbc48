// Mutated policies through the reader: every input ends in rule lists or in
// one of the system's errors, never in a crash, a hang or another exception.
// (The sanitizer build runs this too.)
#include "tests/policy/policyfuzz.h"
#include "tests/policy/policytest.h"
#include "tests/support/testsupport.h"

#include <random>
#include <string>
#include <vector>

using namespace kvtest;

namespace {

// Starting points for the mutations: a policy with most constructs, quoted strings with escapes,
// nested blocks around a condition, and non-ASCII names with text after "@@end".
const char* const kSeeds[] = {
    "@@section GLOBAL\nmail = \"ops@example.com\";\ntop = C:/data;\n@@section NTFS\nsizes = s;\n"
    "C:/data -> &size+o (rulename = data, severity = 50, emailto = \"a@x;b@x\");\n!C:/data/cache;\n"
    "$(top)/logs -> $(sizes) m;\n(rulename = scoped, emailto = $(mail), recurse = 2,) {\n"
    "  C:/etc -> +t&md5-s (emailto = \"c@x;$(mail)\");\n  C:/etc/deep -> M (recurse = false);\n}\n"
    "@@ifhost ALPHA || beta\n  C:/host -> s;\n@@else\n  C:/other -> s;\n@@endif\n"
    "\"C:/My Files\" | tail -> s;\n@@print \"top is $(top)\"\n;\n@@section FS\n/x -> s;\n"
    "@@section NTREG\nC:/HKLM/soft -> o;\n",
    "\"C:/\\x41\\u20ac\\101\\n\\$(SystemRoot)\" -> s;\n\"$(SystemDrive)/\\\\$(x\" -> t;\n",
    "(rulename = a) {\n(rulename = b) {\n@@ifhost alpha\nC:/a -> s;\n@@endif\n}\n}\n@@error stop\n",
    "caf\xc3\xa9 = C:/\xc3\xa9;\n$(caf\xc3\xa9) -> s;\n# \xe9\xff comment\n@@end\ntrailing garbage (\n",
};

// Fragments that Mutate inserts whole, because random single bytes would rarely form a directive
// or an attribute.
const char* const kTokens[] = {
    "@@section ", "@@section GLOBAL\n", "@@ifhost ", "@@else\n", "@@endif\n", "@@print ", "@@error ", "@@end",
    "(", ")", "{", "}", "$(", "\"", "\\", "\n", "->", "||", "|", "!", ";", "=", ",", "#", "&", "\\x", "\\u",
    "\\0", "recurse = ", "severity = ", "emailto = ", "rulename = ", "C:/", "NTFS", "NTREG", "\xc3", "\x81\x7c",
};

// Applies one to four random edits. The result depends only on the text and the generator's state,
// so a seed repeats its inputs.
std::string Mutate(std::string text, std::mt19937& random)
{
    const int steps = 1 + static_cast<int>(random() % 4);
    for (int step = 0; step < steps; ++step) {
        // The position may equal the length, which makes an insertion an append.
        const size_t at = text.empty() ? 0 : random() % (text.size() + 1);
        switch (random() % 5) {
        case 0:
            if (!text.empty())
                text[random() % text.size()] = static_cast<char>(random() % 256);
            break;
        case 1: text.insert(at, kTokens[random() % std::size(kTokens)]); break;
        // erase stops at the end of the text, so a count past it is harmless.
        case 2: text.erase(at, random() % 16); break;
        case 3: {
            // An empty text is handled apart, since a modulo by its size would divide by zero.
            const size_t from = text.empty() ? 0 : random() % text.size();
            // substr returns a copy, so the text can be inserted into itself.
            text.insert(at, text.substr(from, random() % 64));
            break;
        }
        default: {
            const std::string other = kSeeds[random() % std::size(kSeeds)];
            const size_t cut = other.empty() ? 0 : random() % other.size();
            // Splices two policies: the first "at" bytes of this one, then a seed from "cut" to
            // its end.
            text = text.substr(0, at) + other.substr(cut);
            break;
        }
        }
    }
    return text;
}

// Stops at the first escaped exception; seed and index together identify the input.
void RunMutations(unsigned seed, int rounds)
{
    std::mt19937 random(seed);
    for (int i = 0; i < rounds; ++i) {
        const std::string text = Mutate(kSeeds[random() % std::size(kSeeds)], random);
        try {
            RunPolicyFuzzInput(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        } catch (...) {
            ADD_FAILURE() << "an error of no policy kind escaped on input #" << i << ":\n" << text;
            return;
        }
    }
}

TEST(PolicyFuzzTest, MutatedPoliciesEndInTheSystemsErrors)
{
    RunMutations(20240611u, 3000);
}

// Multibyte locales matter because the reader decodes bytes by the current locale, and a GBK
// character can hold punctuation as its second byte.
TEST(PolicyFuzzTest, MutatedPoliciesInMultibyteLocales)
{
    {
        KV_USE_LOCALE(utf8, "en_US.UTF-8");
        RunMutations(7u, 1000);
    }
    KV_USE_LOCALE(gbk, "zh_CN.GBK");
    RunMutations(11u, 1000);
}

} // namespace
