/*
 * Starts the app once per process: both functions reach one static environment, built on the first
 * call.
 */
#include "tests/support/app/appstart.h"

#include "app/appinit.h"
#include "tests/support/testsupport.h"

namespace kvtest {

namespace {

struct cAppEnvironment {
    // Members are built in this order, so the directory exists before the settings that point into
    // it, and the settings before app.Init runs.
    cTempDir dir;
    cScopedEnv tmp{"TMPDIR", dir.Path().c_str()};
    cScopedEnv registry{"KORVANE_REGISTRY", (dir.Path() + "/registry").c_str()};
    cScopedEnv logSocket{"KORVANE_LOGSOCKET", (dir.Path() + "/log").c_str()};
    cScopedEnv winIni{"KORVANE_WININI", (dir.Path() + "/win.ini").c_str()};
    cScopedEnv sendmail{"KORVANE_SENDMAIL", "/bin/false"};
    cAppInit app;
    cAppEnvironment() { app.Init(); }
};

cAppEnvironment& Environment()
{
    static cAppEnvironment environment;
    return environment;
}

} // namespace

void StartApp() { Environment(); }
const std::string& AppTempDir() { return Environment().dir.Path(); }

} // namespace kvtest
