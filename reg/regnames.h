// How registry object names are split, escaped, compared and shown.
//
// A name is the hive ("HKEY_LOCAL_MACHINE", ...), then the key names, and
// for a value one last component: '+' and the value name. The components
// are compared without regard to case and joined with backslashes. Each key
// or value name is escaped before it becomes a component: '+' becomes "%@",
// '%' becomes "%%" (the escaper ('+', '%', '@') of fco/charescaper.h), and a
// backslash inside the one name becomes "%/", so that a value name holding a
// backslash survives a name's record, which is the text of the components
// joined by backslashes and is split there again when read. A component that
// begins with a plain '+' is therefore always a value; the key's default
// value is the component "+" alone. Key names cannot hold a backslash (the
// walk posts and leaves out any that do).
#pragma once

#include "fco/fconameinfo.h"
#include "fco/fconametranslator.h"

class cRegNameInfo : public iFCONameInfo {
public:
    bool IsCaseSensitive() const override { return false; }
    TCHAR GetDelimiter() const override { return u'\\'; }

    // The one process-wide instance.
    static const cRegNameInfo& GetInstance();
};

class cRegNameEscaper {
public:
    // One key or value name: '+', '%' and the backslash escaped.
    static void EscapeName(TSTRING& text);
    // A key path whose backslashes separate its names: '+' and '%' escaped,
    // the backslashes left as they are.
    static void EscapePath(TSTRING& text);
    // The reverse of both. A malformed place (a plain '+', a '%' followed by
    // anything but '@', '%' or '/', a '%' at the end) gives one zero
    // character, as the escaper does.
    static void Unescape(TSTRING& text);
};

class cRegNameTranslator : public iFCONameTranslator {
public:
    // The one process-wide translator.
    static cRegNameTranslator& GetInstance();

    // The name's AsString, escaped components and all: the registry calls
    // get their names through cRegUtil, never from this text.
    TSTRING ToStringRaw(const cFCOName& name) const override;
    TSTRING ToStringAPI(const cFCOName& name) const override;
    // A value: the key's path and the value name, each unescaped and made
    // safe by the display encoder (reversible form with quote), joined by
    // "|", each between double quotes with quote. A key: its path likewise.
    TSTRING ToStringDisplay(const cFCOName& name, bool quote = false) const override;
    // Parses a quoted display text back: "key" or "key"|"value". False, the
    // name unchanged, for anything else. A text the display encoder cannot
    // decode raises its error.
    bool DisplayStringToFCOName(const TSTRING& text, cFCOName& name) const override;
};
