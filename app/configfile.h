// The configuration file's text: lines that assign a value to a variable.
//
//   - A line ends at a line feed or a carriage return; each line feed counts
//     one line, a carriage return none (so CR LF counts one, and a text with
//     carriage returns only is all line 1).
//   - Whitespace is any character 9 to 13 or 32. A blank line, and a line
//     whose first character other than whitespace is "#", are skipped; a
//     "#" elsewhere belongs to the text.
//   - Every other line is NAME = VALUE: the text before the first "=" and
//     the text after it, each trimmed of whitespace. Names are compared
//     exactly; a name set twice keeps the later value.
//   - In a value "$(NAME)" stands for the value of a variable set on an
//     earlier line or of a predefined one; "$" before any other character
//     is dropped and the character kept ("$$" gives "$"); a final "$" is
//     dropped. Values are stored substituted and never expanded again.
//   - HOSTNAME (the computer's name, "localhost" when it cannot be told)
//     and DATE (the run's start time in local time, YYYYMMDD-HHMMSS) are
//     predefined and may not be assigned.
//   - POLFILE, DBFILE, REPORTFILE, SITEKEYFILE and LOCALKEYFILE must be set
//     to a value that is not empty.
#pragma once

#include "core/stringhashtable.h"
#include "platform/tchar.h"

#include <string>

class cFileHeaderID;

class cConfigFile {
public:
    cConfigFile();
    ~cConfigFile();
    cConfigFile(const cConfigFile&) = delete;
    cConfigFile& operator=(const cConfigFile&) = delete;

    // Parses the whole text and stores its variables, then checks the
    // mandatory ones. Raises (each with its message; see the errors in
    // app/apperrors.h): eConfigFileNoEq and eConfigFileNoKey ("Line number
    // N"), eConfigFileAssignToPredefVar ("NAME: Line number N"),
    // eConfigFileUseUndefVar ("NAME: Line number N" with the name inside the
    // parentheses), eConfigFileMissingRightParen ("VALUE: Line number N",
    // the value as written) and eConfigFileMissReqKey (the missing names,
    // each followed by a blank). An empty value is not raised: it is printed
    // at once as the warning eConfigFileEmptyVariable and stored. Variables
    // stored before a failure stay.
    void ParseText(const TSTRING& text);
    // The configuration text as written (bytes in the locale), converted.
    // Bytes that are no text of the locale raise eCharacterEncoding, its
    // message followed by a line "Line number N" for the first line that
    // holds them (lines counted as ParseText counts them).
    static TSTRING ConvertText(const std::string& text);
    // True and the value when the text assigned the name (the predefined
    // variables are not asked).
    bool Lookup(const TSTRING& name, TSTRING& value) const;

    // The data-file type ID "cConfigFile".
    static const cFileHeaderID& GetFileHeaderID();

private:
    bool GetNextLine(const TSTRING& text, size_t& pos, TSTRING& line);
    void SplitLine(const TSTRING& line, TSTRING& name, TSTRING& value);
    TSTRING SubstituteVariables(const TSTRING& value);
    bool GetPredefinedVariable(const TSTRING& name, TSTRING& value) const;
    void CheckRequiredVariables() const;
    TSTRING MakeErrorText(const TSTRING& text) const;

    cStringHashTable<TSTRING> mVariables;
    int32_t mLine = 1;
};
