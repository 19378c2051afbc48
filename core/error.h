// Errors: the base of every failure in the system, the error that stands for
// another one, and the layouts of errors that carry more than a message.
//
// An error has a message, a flags word and an identity. The identity of an
// error class is the CRC-32 (cksum form) of its class name, so it is the same
// in every program and every stored file. Each library registers one text per
// error class in the process-wide error table (core/errortable.h).
#pragma once

#include "platform/tchar.h"

#include <cstdint>

class eError {
public:
    // Flags bits.
    enum : uint32_t {
        NON_FATAL = 1,        // reported as a warning; the program goes on
        NO_CLOSING_LINE = 2 // no closing "Exiting..." / "Continuing..." line
    };

    eError() = default;
    explicit eError(const TSTRING& message, uint32_t flags = 0) : mMessage(message), mFlags(flags) {}
    eError(const eError&) = default;
    eError& operator=(const eError&) = default;
    virtual ~eError() = default;

    // The identity of the error's class: ComputeId of its class name.
    virtual uint32_t GetErrorId() const = 0;
    // The text shown after the registered text: the message, or a longer text
    // built by classes that carry more data.
    virtual TSTRING GetMessageText() const { return mMessage; }

    const TSTRING& GetMsg() const { return mMessage; }
    void SetMsg(const TSTRING& message) { mMessage = message; }
    uint32_t GetFlags() const { return mFlags; }
    void SetFlags(uint32_t flags) { mFlags = flags; }
    bool IsFatal() const { return (mFlags & NON_FATAL) == 0; }
    void SetFatality(bool fatal) { mFlags = fatal ? (mFlags & ~NON_FATAL) : (mFlags | NON_FATAL); }

    // The CRC-32 (cksum form) of the bytes of a class name, terminator excluded.
    static uint32_t ComputeId(const char* className);

protected:
    TSTRING mMessage;
    uint32_t mFlags = 0;
};

// Declares the identity functions of an error class.
#define KV_ERROR_IDENTITY(cls)                                                                   \
    uint32_t GetErrorId() const override { return ErrorId(); }                                   \
    static uint32_t ErrorId()                                                                    \
    {                                                                                            \
        static const uint32_t id = eError::ComputeId(#cls);                                      \
        return id;                                                                               \
    }

// An error class of the plain layout: the message alone.
#define KV_DECLARE_ERROR(cls, base)                                                              \
    class cls : public base {                                                                    \
    public:                                                                                      \
        cls() = default;                                                                         \
        explicit cls(const TSTRING& message, uint32_t flags = 0) : base(message, flags) {}       \
        KV_ERROR_IDENTITY(cls)                                                                   \
    };

// An error that stands for another: it answers the ID it was made from, so it
// prints and is stored exactly like that error. Queued and stored errors are
// ePoly; it has no text of its own in the error table.
class ePoly : public eError {
public:
    ePoly() = default;
    ePoly(uint32_t id, const TSTRING& message, uint32_t flags = 0) : eError(message, flags), mId(id) {}
    // Copies another error: its ID, flags and full message text.
    explicit ePoly(const eError& other)
        : eError(other.GetMessageText(), other.GetFlags()), mId(other.GetErrorId()) {}
    ePoly(const ePoly&) = default;
    ePoly& operator=(const ePoly&) = default;

    uint32_t GetErrorId() const override { return mId; }
    void SetErrorId(uint32_t id) { mId = id; }

private:
    uint32_t mId = 0;
};

// Base of every error that carries a file name. Its message text is core
// string 9 "Filename: " and the name (when there is one), then a line break
// and the message (when there is one).
class eFileError : public eError {
public:
    eFileError() = default;
    eFileError(const TSTRING& fileName, const TSTRING& message, uint32_t flags = 0)
        : eError(message, flags), mFileName(fileName) {}
    explicit eFileError(const TSTRING& message, uint32_t flags = 0) : eError(message, flags) {}

    TSTRING GetMessageText() const override;
    const TSTRING& GetFileName() const { return mFileName; }
    void SetFileName(const TSTRING& fileName) { mFileName = fileName; }

protected:
    TSTRING mFileName;
};

#define KV_DECLARE_FILE_ERROR(cls, base)                                                         \
    class cls : public base {                                                                    \
    public:                                                                                      \
        cls() = default;                                                                         \
        cls(const TSTRING& fileName, const TSTRING& message, uint32_t flags = 0)                 \
            : base(fileName, message, flags) {}                                                  \
        explicit cls(const TSTRING& message, uint32_t flags = 0) : base(message, flags) {}       \
        KV_ERROR_IDENTITY(cls)                                                                   \
    };

// Base of the serializer errors: a name and a name kind besides the message.
// The message text is the message alone when the name is empty; otherwise the
// message, the label of the name kind and the name.
class eSerializer : public eError {
public:
    // Name kinds and their labels.
    enum : int { TY_NONE = 0, TY_FILE = 1, TY_TEMPFILE = 2, TY_MEMORY = 3, TY_PIPE = 4, TY_SOCKET = 5 };

    eSerializer() = default;
    explicit eSerializer(const TSTRING& message, const TSTRING& name = TSTRING(), int nameKind = TY_NONE)
        : eError(message, 0), mName(name), mNameKind(nameKind) {}

    TSTRING GetMessageText() const override;
    const TSTRING& GetName() const { return mName; }
    int GetNameKind() const { return mNameKind; }
    KV_ERROR_IDENTITY(eSerializer)

protected:
    TSTRING mName;
    int mNameKind = TY_NONE;
};

#define KV_DECLARE_SERIALIZER_ERROR(cls)                                                         \
    class cls : public eSerializer {                                                             \
    public:                                                                                      \
        cls() = default;                                                                         \
        explicit cls(const TSTRING& message, const TSTRING& name = TSTRING(), int nameKind = TY_NONE) \
            : eSerializer(message, name, nameKind) {}                                            \
        KV_ERROR_IDENTITY(cls)                                                                   \
    };

// core string 8 "Filename: ", the file name, one line feed, then the message
// when it is not empty. Data-file readers rethrow a failure on a named file
// as an ePoly with this text as its message.
TSTRING FormatFileErrorText(const TSTRING& message, const TSTRING& fileName);
