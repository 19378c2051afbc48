// Lays a multi-line value out under a column of a report.
#pragma once

#include "platform/tchar.h"

// The first line of a text with line feeds stays as it is; every later line
// gets indent blanks and then stands right-aligned in a field of width
// characters (padded with blanks on the left; a longer line is not cut). A
// text without line feed is only right-aligned in the field. NUL characters
// are dropped; no line feed is added at the end, and a text that ends in a
// line feed ends in the indent and an empty field. Negative counts are 0.
TSTRING IndentLines(const TSTRING& text, int indent, int width);
