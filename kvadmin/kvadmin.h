// kvadmin, the administration tool: generates the site and local key files,
// turns plain configuration and policy texts into signed data files and
// prints them back, signs and unsigns data files and examines them.
//
//     kvadmin -m F|-m f|-m P|-m p|-m R|-m E|-m e|-m G [options] [files]
//     kvadmin --create-cfgfile|--print-cfgfile|--create-polfile|--print-polfile|
//             --remove-encryption|--encrypt|--examine|--generate-keys [options] [files]
//     kvadmin --help [mode...|all]      kvadmin --version
//
// The exit code is 0 for success and 1 for every failure; help answers 1.
#pragma once

#include "app/modetable.h"
#include "kvadmin/kvamode.h"
#include "platform/tchar.h"

#include <memory>

// The tool's modes: letters, long words, factories, usages and the help
// mode's switches for them.
extern const tModeTable<iKVAMode> kAdminModes;

// The mode the command line names, new: chosen by argv[1] (and argv[2]
// after "-m"), except that "--help" or "-?" anywhere chooses the help mode.
// Null when there is none, after printing why.
std::unique_ptr<iKVAMode> RunAdminModeFactory(int argc, TCHAR* argv[]);

// The tool's wide main; returns the exit code.
int KvadminMain(int argc, TCHAR* argv[]);
