// A report for the viewer tests whose every value is fixed, so that its text
// is the same on every host: NTFS and registry objects made in memory with
// chosen properties, rules with names, severities and recipients, errors of
// the run and of rules.
#pragma once

#include "app/fcoreport.h"
#include "app/headerinfo.h"
#include "fco/fconame.h"
#include "platform/tchar.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class iFCO;
class cTextReportViewer;

namespace kvtest {

// The report (see viewertest.cpp for what it holds) and its header. The
// creation time is 1000000000 (2001-09-09 01:46:40 UTC), the last update
// 999000000.
struct cViewerReport {
    cFCOReportHeader header;
    cFCOReport report;
    cViewerReport();
};

// An NTFS or registry name of a text (components split at backslashes; a
// registry value is the key's text, then "+" and the value name pushed as
// one component).
cFCOName NtfsText(const TSTRING& text);
cFCOName RegKeyText(const TSTRING& text);
cFCOName RegValueText(const TSTRING& key, const TSTRING& value);

// Adds a rule over the start point (every property of the genre's default
// mask) with its attributes, and places the iterator on it.
void AddRule(cFCOReport& report, cReportSpecIter& iter, int32_t genre, const TSTRING& name, const cFCOName& start,
             int32_t severity, std::initializer_list<const TCHAR*> emails);

// Adds to the first NTFS rule's added objects a copy of its first one under
// the name.
void AddNtfsObjectNamed(cFCOReport& report, const TSTRING& name);

// The names of a rule's added and removed objects and the old names of its
// changes, each as "+name", "-name" or "~name" (the name's AsString), in
// report order, for every rule of the genre.
std::vector<TSTRING> ObjectsOf(const cFCOReport& report, int32_t genre);

// The viewer's text at the level, printed into a string.
TSTRING PrintedAt(cTextReportViewer& viewer, int level);

// The file under tests/app/golden.
std::string GoldenText(const std::string& name);

// The number of entries of the directory whose names begin with "kvtemp".
int TempFilesIn(const std::string& dir);

// A test run in the C locale and the UTC zone, where the fixed report
// prints exactly as the golden texts; skipped without the zone.
class cFixedTextTest : public ::testing::Test {
protected:
    void SetUp() override;

private:
    std::unique_ptr<cScopedTimeZone> mZone;
    std::unique_ptr<cScopedLocale> mLocale;
};

} // namespace kvtest
