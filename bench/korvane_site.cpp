// korvane_site DIR POLICY_TEXT_FILE LOCAL_PASSPHRASE: the files a korvane run
// needs, made through the library as the administration tool makes them: a
// site key and a local key (1024 bits; the local one sealed with the
// passphrase), "kv.cfg" signed with the site key naming "pol.kvp",
// "db.kvd" and "report.kvr" in DIR, and the policy from the text file,
// signed with the site key. korvane_vs_aide.sh runs korvane against them.
#include "app/appinit.h"
#include "app/kvutil.h"
#include "core/ntmbs.h"
#include "crypto/keyfile.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Passphrase(const std::string& text)
{
    std::vector<uint8_t> bytes;
    for (char16_t unit : NarrowToWide(text)) {
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
        bytes.push_back(static_cast<uint8_t>(unit));
    }
    return bytes;
}

void MakeKey(cKeyFile& key, const std::string& path, const std::string& words)
{
    std::vector<uint8_t> bytes = Passphrase(words);
    key.GenerateKeys(1024, bytes.data(), static_cast<int>(bytes.size()));
    key.WriteFile(NarrowToWide(path).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: korvane_site DIR POLICY_TEXT_FILE LOCAL_PASSPHRASE\n");
        return 2;
    }
    cAppInit app;
    app.Init();
    try {
        const std::string dir = argv[1];
        cKeyFile site, local;
        const std::string siteWords = "site words";
        MakeKey(site, dir + "/site.key", siteWords);
        MakeKey(local, dir + "/local.key", argv[3]);
        std::vector<uint8_t> bytes = Passphrase(siteWords);
        const cElGamalSigPrivateKey* key = site.AcquirePrivateKey(bytes.data(), static_cast<int>(bytes.size()));

        const std::string config = "POLFILE=" + dir + "/pol.kvp\nDBFILE=" + dir + "/db.kvd\nREPORTFILE=" + dir
                                   + "/report.kvr\nSITEKEYFILE=" + dir + "/site.key\nLOCALKEYFILE=" + dir
                                   + "/local.key\n";
        cKVUtil::WriteConfigText(NarrowToWide(dir + "/kv.cfg"), NarrowToWide(config), true, key);
        std::ifstream in(argv[2], std::ios::binary);
        std::ostringstream policy;
        policy << in.rdbuf();
        cKVUtil::SavePolicyText(NarrowToWide(dir + "/pol.kvp"), policy.str(), true, key);
        site.ReleasePrivateKey();
    } catch (const eError& e) {
        cKVUtil::DisplayError(e);
        return 1;
    }
    return 0;
}
