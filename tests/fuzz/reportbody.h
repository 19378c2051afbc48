// A report's body as the data file holds it once its container is undone:
// the header and the report serialised one after the other. The report
// targets read it; their seeds are made from real report files.
#pragma once

#include "app/fcoreport.h"

#include <string>

namespace kvfuzz {

// Reads the header and the report from the bytes; the system's errors
// (eError) pass on.
void ReadReportBody(const std::string& bytes, cFCOReportHeader& header, cFCOReport& report);
// The body of an unsigned report file.
std::string BodyOfReportFile(const std::string& path);
// Run from the targets' start-up: with KV_FUZZ_REPORT_BODY set to
// "<report file>:<output file>", writes the report file's body to the output
// file and ends the process.
void MakeBodySeedWhenAsked();

} // namespace kvfuzz
