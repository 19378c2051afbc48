// The process started as the console programs start it (cAppInit), once per
// test program, with TMPDIR and every setting of the layer pointing into a
// directory of the test program's own, so no test touches the host.
#pragma once

#include <string>

namespace kvtest {

void StartApp();
// The test program's own directory (TMPDIR); it holds "registry", the log
// socket's name "log" and "win.ini".
const std::string& AppTempDir();

} // namespace kvtest
