// libFuzzer target of the configuration text: the bytes as the text of a
// configuration file, converted as the reader converts it and parsed, and
// every variable looked up.
#include "tests/fuzz/fuzzsupport.h"

#include "app/configfile.h"
#include "core/error.h"
#include "core/ntmbs.h"
#include "platform/textout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvfuzz::StartFuzzApp();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The warnings for empty values are printed at once; they are dropped.
    std::string err;
    CaptureText(eStream::Err, &err);
    try {
        TSTRING text;
        AssignNarrowToWide(text, bytes);
        cConfigFile config;
        config.ParseText(text);
        TSTRING value;
        for (const TCHAR* name : {u"POLFILE", u"DBFILE", u"REPORTFILE", u"SITEKEYFILE", u"LOCALKEYFILE", u"EDITOR",
                                  u"MAILMETHOD", u"SMTPHOST", u"SMTPPORT", u"GLOBALEMAIL", u"DATE", u"HOSTNAME"})
            config.Lookup(name, value);
    } catch (const eError&) {
    }
    CaptureText(eStream::Err, nullptr);
    return 0;
}
