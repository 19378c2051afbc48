// The examine mode (--examine, -m e): for each file named, which kind of data
// file it is and of which version, how it is stored, and for a signed file
// which of the configured site and local keys verify it. It reads files
// only. Also the printers of file type and encoding the signing modes use.
#pragma once

#include "kvadmin/modecommon.h"

#include <cstdint>
#include <vector>

class cFileHeaderID;

// Notifies at the level the "File Type" line of the header's ID with the four
// bytes of the version, most significant first, in hexadecimal ("2.2.0.0").
// An ID of no kind this system writes prints "File Type: Unknown" and answers
// false.
bool PrintDataFileType(const cFileHeaderID& id, int32_t fileVersion, int level);
// Notifies at the level the "Encoding" line: 0 none, 1 compressed, 2
// signed; any other value prints "Encoding: Unrecognized" and answers false.
bool PrintDataFileEncoding(int encoding, int level);

class cKVAModeExamine : public cKVAModeCommon {
public:
    void InitCmdLineParser(cCmdLineParser& parser) override;
    bool Init(const cConfigFile* config, const cCmdLineParser& parser) override;
    // 0 when both key files loaded (or failed with an error other than a key
    // file's) and every named file had a readable data-file header; 1
    // otherwise and for an empty list. Directories are skipped with a
    // warning and count as no failure.
    int Execute(cErrorBucket* errorBucket) override;
    int GetModeID() const override { return MODE_KVA_FILES; }
    TSTRING GetModeUsage() const override;
    bool GetModeFlag() const override { return true; }

private:
    std::vector<TSTRING> mFiles;
};

// The file names of the final parameters, made absolute against the current
// directory, in command-line order.
std::vector<TSTRING> FileParameters(const cCmdLineParser& parser);
