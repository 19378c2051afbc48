// Shared set-up of the application library's tests: the process started as
// the programs start it (once), key files of the test's own, real NTFS
// objects and rules over temporary trees, and captured console text.
#pragma once

#include "core/refcountobj.h"
#include "fco/fconame.h"
#include "platform/tchar.h"
#include "platform/textout.h"
#include "tests/support/app/appstart.h"
#include "tests/support/testsupport.h"

#include <memory>
#include <string>

class cKeyFile;
class cElGamalSigPrivateKey;
class iFCO;
class iFCOSpec;
class eError;

namespace kvtest {

TSTRING W(const std::string& text);
std::string N(const TSTRING& text);

// A key file of 256 bits generated once per name ("site", "local",
// "other"), written under AppTempDir(); its passphrase is the name followed
// by " pass".
struct cTestKey {
    std::string path;
    TSTRING passphrase;
    std::unique_ptr<cKeyFile> keyFile; // loaded, no private key unsealed
    // The private key, unsealed once and kept for the program's run.
    const cElGamalSigPrivateKey* PrivateKey() const;
};
const cTestKey& TestKey(const std::string& name);

// The NTFS name of a real path, and a new object for it with every property computed.
cFCOName NtfsName(const std::string& path);
tRefHolder<iFCO> NtfsObject(const std::string& path);
// A new NTFS rule named name over the path, every property.
tRefHolder<iFCOSpec> NtfsSpec(const TSTRING& name, const std::string& path);

// Captures what the program writes on a standard stream while it lives.
class cCapture {
public:
    explicit cCapture(eStream stream);
    ~cCapture();
    const std::string& Text() const { return mText; }

private:
    eStream mStream;
    std::string mText;
};

// The text the error reporter prints for the error.
std::string PrintedError(const eError& error);

} // namespace kvtest

class cFCODatabaseFile;
class cFCOReport;
class cFCOReportHeader;

namespace kvtest {

// A real tree of a file and a directory with a file in it.
struct cSampleTree {
    cTempDir dir;
    std::string file;    // dir/a.txt
    std::string subdir;  // dir/sub
    std::string subfile; // dir/sub/b.txt
    cSampleTree();
};

// A database of the tree: its header filled, the NTFS genre with a rule over
// the tree and the tree's three objects, and an empty registry genre.
std::unique_ptr<cFCODatabaseFile> SampleDatabase(const cSampleTree& tree);
// A report over the tree: an error of the run, the NTFS genre with one rule
// (named, severity, two recipients) holding an added, a removed and a
// changed object, a rule error and counts, and a registry genre without
// rules; and its header.
void SampleReport(const cSampleTree& tree, cFCOReport& report, cFCOReportHeader& header);

// The object's record as its Write writes it.
std::string RecordOf(const iTypedSerializable& object);

} // namespace kvtest
