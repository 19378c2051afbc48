// libFuzzer target of reports: the bytes read as a report's body (its
// header and the report, past the container), then printed at every level
// and summed up in one line as kvprint and the mail do.
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/reportbody.h"

#include "app/textoutput.h"
#include "app/textreportviewer.h"
#include "core/error.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kvfuzz::MakeBodySeedWhenAsked();
    kvfuzz::StartFuzzApp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        cFCOReportHeader header;
        cFCOReport report;
        kvfuzz::ReadReportBody(std::string(reinterpret_cast<const char*>(data), size), header, report);
        cTextReportViewer viewer(header, report);
        for (int level = 0; level <= 4; ++level) {
            cStringTextOutput out;
            viewer.PrintReportToStream(out, level);
        }
        viewer.MakeSingleLineSummary();
    } catch (const eError&) {
    }
    return 0;
}
