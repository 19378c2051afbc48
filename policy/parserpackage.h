// The policy language's package: its string table and the registration of
// its error texts.
#pragma once

#include "core/stringtable.h"

// Ids of the policy string table. There is no id 1.
enum : int {
    STR_PARSER_INVALID_CHAR = 0, // "Invalid character: "
    STR_PARSER_RULENAME = 2,     // "rulename"
    STR_PARSER_EMAILTO = 3,      // "emailto"
    STR_PARSER_RECURSE = 4,      // "recurse"
    STR_PARSER_SEVERITY = 5,     // "severity"
    STR_PARSER_FALSE = 6,        // "false"
    STR_PARSER_TRUE = 7,         // "true"
    STR_PARSER_GLOBAL = 8,       // "GLOBAL"
    STR_LINE_NUMBER = 9,         // "Line number "
    STR_PARSER_SECTION = 10,     // "Section: "
};

class cParserPackage : public tPackage<cParserPackage> {
    friend class tPackage<cParserPackage>;

public:
    // Registers the nineteen policy error texts in their fixed order.
    static void RegisterErrors();
    void LoadStrings();

private:
    // Creates the object model's package (and with it the core's) first.
    cParserPackage();
};

// Shorthand for a policy text.
inline TSTRING ParserString(int id) { return cParserPackage::GetInstance().GetString(id); }
