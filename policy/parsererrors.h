// The policy language's errors. Every one is an eParserHelper built from a
// text and a line: the message is the text, then (for a line other than 0)
// ": " when the text is not empty, "Line number " and the line, where -1
// stands for the parser helper's current line (the line of the last token
// read). Fatal errors are thrown and end the parse; warnings are flagged
// eError::NON_FATAL and posted to the parse's error bucket.
#pragma once

#include "core/error.h"

class eParserHelper : public eError {
public:
    // Stands for the parser helper's current line.
    static constexpr int CURRENT_LINE = -1;

    eParserHelper() = default;
    eParserHelper(const TSTRING& text, int line);
    KV_ERROR_IDENTITY(eParserHelper)

    // The message made from a text and a line, as the constructor makes it.
    static TSTRING FormatMessage(const TSTRING& text, int line);
};

#define KV_DECLARE_PARSER_ERROR(cls)                                                             \
    class cls : public eParserHelper {                                                           \
    public:                                                                                      \
        cls() = default;                                                                         \
        cls(const TSTRING& text, int line) : eParserHelper(text, line) {}                        \
        KV_ERROR_IDENTITY(cls)                                                                   \
    };

KV_DECLARE_PARSER_ERROR(eParseFailed)
KV_DECLARE_PARSER_ERROR(eParserRedefineVar)
KV_DECLARE_PARSER_ERROR(eParserUnrecognizedAttr)
KV_DECLARE_PARSER_ERROR(eParserUnrecognizedAttrVal)
KV_DECLARE_PARSER_ERROR(eParserPropChar)
KV_DECLARE_PARSER_ERROR(eParserNoRules)
KV_DECLARE_PARSER_ERROR(eParserNoRulesInSection)
KV_DECLARE_PARSER_ERROR(eParserUseUndefVar)
KV_DECLARE_PARSER_ERROR(eParserBadSevVal)
KV_DECLARE_PARSER_ERROR(eParserBadFCONameFmt)
KV_DECLARE_PARSER_ERROR(eParserSectionAlreadyDefined)
KV_DECLARE_PARSER_ERROR(eParserPointAlreadyDefined)
KV_DECLARE_PARSER_ERROR(eParserSectionInsideBlock)
KV_DECLARE_PARSER_ERROR(eParserRelativePath)
KV_DECLARE_PARSER_ERROR(eParserIgnoringSection)
KV_DECLARE_PARSER_ERROR(eParserNoStatementsInScope)
KV_DECLARE_PARSER_ERROR(eParserBadHex)
KV_DECLARE_PARSER_ERROR(eParserBadCharacter)
