// libFuzzer target of the update form: the report of the seed corpus is
// offered for update, and an editor of the target's own puts the input in
// place of the form, which is then read back and its rejections applied.
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/reportbody.h"

#include "app/textreportviewer.h"
#include "core/error.h"
#include "core/ntmbs.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace {

std::string gBody;
std::string gEditor;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string& dir = kvfuzz::StartFuzzApp();
    std::ifstream in(KV_FUZZ_REPORT_SEED, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    gBody = bytes.str();
    gEditor = dir + "/editor";
    std::ofstream(gEditor) << "#!/bin/sh\ncat '" << dir << "/form' > \"$1\"\n";
    ::chmod(gEditor.c_str(), 0700);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvfuzz::PutInput("form", data, size);
    try {
        cFCOReportHeader header;
        cFCOReport report;
        kvfuzz::ReadReportBody(gBody, header, report);
        cTextReportViewer viewer(header, report);
        viewer.RunUpdateEditor(NarrowToWide(gEditor), 4);
    } catch (const eError&) {
    }
    return 0;
}
