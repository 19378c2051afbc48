// The other ends of the mail tests: a real SMTP server on loopback (Debian's
// python3-aiosmtpd, run by /usr/bin/python3), a scripted SMTP peer that
// provokes what a real server seldom does, and a recording program that
// stands in for the mail program and sendmail.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kvtest {

// One message the SMTP server accepted.
struct cReceivedMail {
    std::string mailFrom;
    std::vector<std::string> rcptTo;
    std::string content; // the bytes between DATA and the final dot, transparency undone
};

// The SMTP server, started on a free port of loopback and stopped when the
// object goes. Recipients in `refused` are answered 550.
class cSmtpTestServer {
public:
    explicit cSmtpTestServer(const std::vector<std::string>& refused = {});
    ~cSmtpTestServer();
    cSmtpTestServer(const cSmtpTestServer&) = delete;
    cSmtpTestServer& operator=(const cSmtpTestServer&) = delete;

    // Empty when the server runs; else why it could not be started.
    const std::string& Missing() const { return mMissing; }
    int Port() const { return mPort; }
    // The messages accepted so far, in order.
    std::vector<cReceivedMail> Messages() const;

private:
    std::string mDir;
    std::string mMissing;
    int mPid = -1;
    int mPort = 0;
};

// Skips the test when the server could not be started.
#define KV_REQUIRE_SMTP_SERVER(server)                                                           \
    do {                                                                                         \
        if (!(server).Missing().empty())                                                         \
            GTEST_SKIP() << (server).Missing();                                                  \
    } while (0)

// A connection of the scripted peer, from its side.
class cPeerConnection {
public:
    explicit cPeerConnection(int fd) : mFd(fd) {}
    // Sends the bytes at once (no coalescing with later ones).
    void Say(const std::string& bytes);
    // The next line the client sent, with its line end; empty when the
    // client closed or sent nothing for 10 seconds.
    std::string ReadLine();
    // The message after DATA, up to and with "\r\n.\r\n".
    std::string ReadData();
    // Whether the client sends anything within the time (it should not
    // while it waits for the rest of a reply).
    bool ClientSpeaksWithin(int milliseconds);
    // Waits until the client closes the connection (at most 10 seconds).
    void WaitForClose();
    // Closes the connection now.
    void Close();
    // Every line the client sent, in order.
    const std::vector<std::string>& Lines() const { return mLines; }

private:
    bool Fill(int milliseconds);
    int mFd;
    std::string mBuffer;
    std::vector<std::string> mLines;
};

// A listener on a free port of loopback whose one connection runs the
// script on a thread of its own. The destructor waits for the script.
class cScriptedSmtpPeer {
public:
    explicit cScriptedSmtpPeer(std::function<void(cPeerConnection&)> script);
    ~cScriptedSmtpPeer();
    cScriptedSmtpPeer(const cScriptedSmtpPeer&) = delete;
    cScriptedSmtpPeer& operator=(const cScriptedSmtpPeer&) = delete;

    int Port() const { return mPort; }
    // Waits for the script to end; the lines the client sent.
    const std::vector<std::string>& Finish();

private:
    struct cImpl;
    cImpl* mImpl;
    int mPort = 0;
};

// A program that records how it was run: it writes its arguments, one a
// line, to <dir>/args and its standard input to <dir>/input, then exits with
// the status given.
class cRecordingProgram {
public:
    explicit cRecordingProgram(const std::string& dir, int status = 0);
    const std::string& Path() const { return mPath; }
    bool Ran() const;
    std::vector<std::string> Arguments() const;
    std::string Input() const;

private:
    std::string mDir;
    std::string mPath;
};

// A port of loopback that nothing listens on.
int FreeLoopbackPort();

// A whole SMTP transaction from the peer's side, every command answered
// with success; the message goes to `data`.
void AcceptOneMessage(cPeerConnection& c, std::string* data = nullptr);

} // namespace kvtest
