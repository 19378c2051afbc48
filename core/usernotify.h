// Progress and status messages for the user.
//
// Library code sends its messages to the one process-wide notifier with a
// level: 1 for normal messages, 2 for verbose-only ones (0 is shown even when
// silent). A message is shown when its level is at most the notifier's
// verbosity: 0 silent, 1 normal, 2 verbose. Error reports do not pass through
// here; the error reporter prints them.
//
// The calls take the system's printf-style wide formats (platform/format.h):
// a literal format is checked against its arguments when compiled, and a
// string-table text goes in as RuntimeFormat(text). No line end is added;
// the format carries its own.
#pragma once

#include "platform/format.h"
#include "platform/tchar.h"

#include <type_traits>

class iUserNotify {
public:
    explicit iUserNotify(int verbosity = 0) : mVerbosity(verbosity) {}
    virtual ~iUserNotify() = default;
    iUserNotify(const iUserNotify&) = delete;
    iUserNotify& operator=(const iUserNotify&) = delete;

    // Formats and shows the message when its level is at most the verbosity;
    // a suppressed message is not formatted at all.
    template <class... Args>
    void Notify(int level, kvformat::tFormat<std::type_identity_t<Args>...> format, const Args&... args)
    {
        if (level <= GetVerbosity())
            Output(level, Sprintf(format, args...));
    }
    // Notify at level 1.
    template <class... Args>
    void NotifyNormal(kvformat::tFormat<std::type_identity_t<Args>...> format, const Args&... args)
    {
        Notify<Args...>(1, format, args...);
    }
    // Notify at level 2.
    template <class... Args>
    void NotifyVerbose(kvformat::tFormat<std::type_identity_t<Args>...> format, const Args&... args)
    {
        Notify<Args...>(2, format, args...);
    }

    virtual void SetVerbosity(int verbosity) { mVerbosity = verbosity; }
    virtual int GetVerbosity() const { return mVerbosity; }

    // Shows finished text at a level; does nothing when the level is above
    // the verbosity (signed comparison).
    virtual void Output(int level, const TSTRING& text) = 0;

    // The process-wide notifier. Until the start-up code installs one (it
    // keeps ownership; the object lives until process exit), messages go to
    // a notifier that drops them. Never null.
    static iUserNotify* GetInstance();
    // Installs the process-wide notifier; null goes back to dropping messages.
    static void SetInstance(iUserNotify* notifier);

private:
    int mVerbosity;
};

// The notifier the programs install: levels up to 1 go to standard output,
// level 2 and above to standard error, each message flushed at once so the
// two streams keep the order of the calls on a shared console.
class cUserNotifyStdout : public iUserNotify {
public:
    explicit cUserNotifyStdout(int verbosity = 0) : iUserNotify(verbosity) {}
    void Output(int level, const TSTRING& text) override;
};
