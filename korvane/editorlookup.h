// The last place the modes that show a report in an editor look for one,
// after -V and the configuration key EDITOR: the environment.
#pragma once

#include "platform/tchar.h"

namespace korvane {

// VISUAL when it is set and not empty, else EDITOR when it is; true when
// one of them gave the command. False leaves the command as it was.
bool GetEditorFromEnvironment(TSTRING& editor);

} // namespace korvane
