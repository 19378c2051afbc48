// Where the modes that show a report in an editor find it when neither the
// command line (-V) nor the configuration (EDITOR) names one.
#pragma once

#include "platform/tchar.h"

// The environment's editor: VISUAL when it is set and not empty, else
// EDITOR when it is set and not empty; the answer is then true and editor
// holds the command. Otherwise false, and editor is left as it was.
bool GetEditorFromEnvironment(TSTRING& editor);
