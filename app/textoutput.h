// Wide text streams that the report viewers print into: the console's
// standard output or error, a file (through an archive or an open cFile), or
// a string in memory.
//
// Text leaves a stream in the program's locale (platform/nativetext.h: a
// unit U+E800 plus a byte goes out as that byte; a unit without a narrow
// form is written as '?', so callers pass names through the display encoder
// first). A write that fails does not stop the printing: the stream keeps
// its first failure, drops what follows, and CheckWrites raises it, so no
// caller reports success for text that never reached its file.
#pragma once

#include "core/error.h"
#include "platform/tchar.h"
#include "platform/textout.h"

#include <optional>
#include <string>

class cArchive;
class cFile;

class iTextOutput {
public:
    virtual ~iTextOutput() = default;

    // Appends the text.
    virtual void Write(TSTRINGVIEW text) = 0;
    // Hands what is buffered to the system (the console streams flush; the
    // file streams write their buffer once it is full and at CheckWrites).
    virtual void Flush() = 0;
    // Flushes, then raises the first failed write: eFileWrite (core/
    // coreerrors.h) carrying the file's name, when it has one, and the
    // system's text for the failure (a full disk: "There is not enough space
    // on the disk."), or the archive's own eArchiveWrite; a file stream
    // raises it as an ePoly of that error (same ID, flags and text). Nothing
    // when every write so far reached its file.
    virtual void CheckWrites() = 0;
};

// Standard output or standard error (platform/textout.h). CheckWrites also
// sees failures of earlier writes to the same stream by other code.
class cConsoleTextOutput : public iTextOutput {
public:
    explicit cConsoleTextOutput(eStream stream) : mStream(stream) {}
    void Write(TSTRINGVIEW text) override;
    void Flush() override;
    void CheckWrites() override;

private:
    eStream mStream;
};

// The narrow bytes of the text, gathered into writes of 64 KiB.
class cBufferedTextOutput : public iTextOutput {
public:
    ~cBufferedTextOutput() override = default;
    void Write(TSTRINGVIEW text) override;
    // Nothing: the bytes go out when the buffer is full and at CheckWrites.
    void Flush() override {}
    void CheckWrites() override;

protected:
    // Writes all the bytes or raises the failure (an eError).
    virtual void WriteBytes(const std::string& bytes) = 0;

private:
    void Drain();

    std::string mBuffer;
    std::optional<ePoly> mFailure; // the first failure; later text is dropped
};

// An archive open for writing (not owned; it must outlive the stream). Its
// failures are its own errors (eArchiveWrite naming its file).
class cArchiveTextOutput : public cBufferedTextOutput {
public:
    explicit cArchiveTextOutput(cArchive& archive) : mArchive(archive) {}
    ~cArchiveTextOutput() override = default;

protected:
    void WriteBytes(const std::string& bytes) override;

private:
    cArchive& mArchive;
};

// A file open for writing (not owned; it must outlive the stream). Its
// failures are eFileWrite with the file's name and the system's text.
class cFileTextOutput : public cBufferedTextOutput {
public:
    explicit cFileTextOutput(cFile& file) : mFile(file) {}
    ~cFileTextOutput() override = default;

protected:
    void WriteBytes(const std::string& bytes) override;

private:
    cFile& mFile;
};

// The text itself, for callers that want it in memory; never fails.
class cStringTextOutput : public iTextOutput {
public:
    void Write(TSTRINGVIEW text) override { mText.append(text); }
    void Flush() override {}
    void CheckWrites() override {}
    const TSTRING& Text() const { return mText; }

private:
    TSTRING mText;
};
