// Start-up of the console programs korvane, kvadmin and kvprint.
//
// Each program's entry makes one cAppInit on its stack and calls Init before
// it parses its command line. Init puts in place what the rest of the system
// takes for granted: the application package with its texts and error
// messages, the operating-system services, the console notifier at normal
// verbosity, the default genre (NTFS), the serialisable types of every data
// file, the executable's path and directory and the start time of the run.
// Tests and benchmarks that need a started process use the same object.
//
// The start-up object is itself the head of its error chain: an error posted
// to it is queued, traced and printed by the reporter.
#pragma once

#include "core/errorqueue.h"
#include "platform/tchar.h"

#include <cstdint>
#include <memory>

class cAppInit : public cErrorQueue {
public:
    // Creates the body (services, notifier at verbosity 0, tracer and
    // reporter without children) and brings up the NTFS, registry and
    // file-system packages, which register their genres.
    cAppInit();
    // Puts back the services object and the notifier that Init replaced
    // (those it installed go with this object), then frees the body and the
    // queued errors.
    ~cAppInit() override;
    cAppInit(const cAppInit&) = delete;
    cAppInit& operator=(const cAppInit&) = delete;

    // Brings the process up (see above). The executable's path comes from
    // the system (the running program's own file, through the services),
    // never from the program's arguments. Failures of the package
    // constructors pass on; nothing else is reported.
    void Init();

    // The executable's full path with forward slashes, and the directory
    // that holds it (the path up to its last "/"); empty before Init and
    // when the system could not tell the path.
    static TSTRING GetExecutablePath();
    static TSTRING GetExecutableDir();
    // The start time of the run: seconds since 1970 UTC, read once by Init
    // (cTimeUtil::Now); 0 before Init. Every header, the mail date and the
    // configuration variable DATE of one run use it.
    static int64_t GetStartTime();

private:
    struct tBody;
    std::unique_ptr<tBody> mBody;
};

// Registers the types of every data file with the serializer's registries,
// once per process (a second call does nothing): the genre objects, property
// sets and displayers under their stored type names ("NTFSObject",
// "RegObject", "FSObject", "NTFSPropDisplayer", ...), the rules, sets,
// names, texts, the access-control entry, the error queue, the headers, the
// report and the database file. The names are part of every stored file.
void RegisterAppSerializableTypes();
