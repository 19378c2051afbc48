// The names of the configuration file's variables, as the programs look
// them up (see app/configfile.h for the file's form).
#pragma once

#include "platform/tchar.h"

// Predefined: set by the system, never assigned in the file.
inline constexpr TCHAR kCfgHostName[] = u"HOSTNAME";
inline constexpr TCHAR kCfgDate[] = u"DATE";

// Set in the file.
inline constexpr TCHAR kCfgPolFile[] = u"POLFILE";
inline constexpr TCHAR kCfgDbFile[] = u"DBFILE";
inline constexpr TCHAR kCfgReportFile[] = u"REPORTFILE";
inline constexpr TCHAR kCfgSiteKeyFile[] = u"SITEKEYFILE";
inline constexpr TCHAR kCfgLocalKeyFile[] = u"LOCALKEYFILE";
inline constexpr TCHAR kCfgEditor[] = u"EDITOR";
inline constexpr TCHAR kCfgLatePrompting[] = u"LATEPROMPTING";
inline constexpr TCHAR kCfgResetAccessTime[] = u"RESETACCESSTIME";
inline constexpr TCHAR kCfgLooseDirectoryChecking[] = u"LOOSEDIRECTORYCHECKING";
inline constexpr TCHAR kCfgReportLevel[] = u"REPORTLEVEL";
inline constexpr TCHAR kCfgEmailReportLevel[] = u"EMAILREPORTLEVEL";
inline constexpr TCHAR kCfgMailMethod[] = u"MAILMETHOD";
inline constexpr TCHAR kCfgSmtpHost[] = u"SMTPHOST";
inline constexpr TCHAR kCfgSmtpPort[] = u"SMTPPORT";
inline constexpr TCHAR kCfgMailProgram[] = u"MAILPROGRAM";
inline constexpr TCHAR kCfgMailNoViolations[] = u"MAILNOVIOLATIONS";
inline constexpr TCHAR kCfgSyslogReporting[] = u"SYSLOGREPORTING";
