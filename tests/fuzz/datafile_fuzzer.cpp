// libFuzzer target of the data-file containers: the first byte of an input
// picks the kind, the rest is the file, read by the program that reads that
// kind, in this process: a database (kvprint --print-dbfile), a report
// (kvprint --print-report), a policy file (kvadmin --print-polfile), a
// configuration file (kvadmin --print-cfgfile) or any of them examined
// (kvadmin --examine). The site's keys verify the signed files the seeds
// hold only where they were signed with them, so mutations of a signed
// body meet the signature check.
#include "tests/fuzz/fuzzsupport.h"

#include "kvadmin/kvadmin.h"
#include "kvprint/kvprint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string& config = kvfuzz::FuzzSite();
    const std::string file = kvfuzz::PutInput("input", data + 1, size - 1);
    switch (data[0] % 5) {
    case 0:
        kvfuzz::RunEntry(KvprintMain, "kvprint", {"-m", "d", "-c", config, "-d", file});
        break;
    case 1:
        kvfuzz::RunEntry(KvprintMain, "kvprint", {"-m", "r", "-c", config, "-r", file});
        break;
    case 2:
        kvfuzz::RunEntry(KvadminMain, "kvadmin", {"-m", "p", "-c", config, "-p", file});
        break;
    case 3:
        kvfuzz::RunEntry(KvadminMain, "kvadmin", {"-m", "f", "-c", file});
        break;
    case 4:
        kvfuzz::RunEntry(KvadminMain, "kvadmin", {"-m", "e", "-c", config, file});
        break;
    }
    return 0;
}
