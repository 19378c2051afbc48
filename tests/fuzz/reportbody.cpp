/*
 * Converts a report file into the bare serialised bytes of its header and report, and such bytes
 * back into the two objects. Both directions handle the header before the report, since reading
 * has to follow the order of writing. Both also select the NTFS genre first, which is state the
 * whole process shares.
 */
#include "tests/fuzz/reportbody.h"

#include "app/kvutil.h"
#include "core/archive.h"
#include "core/ntmbs.h"
#include "core/serializerimpl.h"
#include "fco/genreswitcher.h"
#include "tests/fuzz/fuzzsupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace kvfuzz {

void ReadReportBody(const std::string& bytes, cFCOReportHeader& header, cFCOReport& report)
{
    cGenreSwitcher::GetInstance().SelectGenre(cGenreSwitcher::GENRE_NTFS);
    cMemoryArchive archive;
    archive.WriteBytes(bytes.data(), static_cast<int>(bytes.size()));
    // Writing leaves the position behind the last byte, so it goes back to the start for the
    // serializer to find the input.
    archive.Seek(0, cBidirArchive::BEGINNING);
    cSerializerImpl serializer(&archive, cSerializerImpl::S_READ, u"input");
    serializer.Begin();
    serializer.ReadObjectInPlace(&header);
    serializer.ReadObjectInPlace(&report);
    serializer.End();
}

std::string BodyOfReportFile(const std::string& path)
{
    cGenreSwitcher::GetInstance().SelectGenre(cGenreSwitcher::GENRE_NTFS);
    cFCOReportHeader header;
    cFCOReport report;
    bool wasSigned = false;
    cKVUtil::LoadReport(NarrowToWide(path), header, report, nullptr, wasSigned);
    cMemoryArchive archive;
    {
        cSerializerImpl serializer(&archive, cSerializerImpl::S_WRITE, u"body");
        serializer.Begin();
        serializer.WriteObjectInPlace(&header);
        serializer.WriteObjectInPlace(&report);
        serializer.End();
    }
    std::string bytes(static_cast<size_t>(archive.GetLength()), '\0');
    archive.Seek(0, cBidirArchive::BEGINNING);
    archive.ReadBytes(bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

void MakeBodySeedWhenAsked()
{
    const char* ask = std::getenv("KV_FUZZ_REPORT_BODY");
    if (!ask)
        return;
    const std::string spec = ask;
    // The first colon splits the text: "a:b:c" names the report "a" and the output "b:c".
    const size_t colon = spec.find(':');
    StartFuzzApp();
    const std::string body = BodyOfReportFile(spec.substr(0, colon));
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before std::exit.
    std::ofstream(spec.substr(colon + 1), std::ios::binary).write(body.data(), static_cast<std::streamsize>(body.size()));
    std::fprintf(stderr, "wrote %zu bytes\n", body.size());
    std::exit(0);
}

} // namespace kvfuzz
