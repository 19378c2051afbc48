// The one output path for the system's text on the standard streams.
//
// The standard streams are narrow: text is converted in the program's locale
// (platform/nativetext.h, with U+E800 plus a byte written as that byte) and
// written with the C library's narrow calls, so no stream ever mixes wide and
// narrow writes. A unit with no narrow form is written as '?': callers that
// care pass text through the display encoder first.
#pragma once

#include "platform/tchar.h"

#include <cstdio>

enum class eStream { Out, Err };

// Writes the text to the stream; flushes when asked.
void WriteText(eStream stream, TSTRINGVIEW text, bool flush = false);
void FlushText(eStream stream);
// Flushes the stream and answers whether everything written to it so far
// reached its file; false also sets the last error to the first failure's
// (a full disk, a closed pipe). A captured stream answers true.
bool FlushTextChecked(eStream stream);

// For tests: sends a stream's text to a capture string instead of the file
// (null restores the stream). Captured text is the converted bytes.
void CaptureText(eStream stream, std::string* capture);
