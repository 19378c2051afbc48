// The core library's error classes. Each answers the CRC-32 of its own class
// name as its ID; the core package registers one text for each
// (cFoundationPackage::RegisterErrors).
#pragma once

#include "core/error.h"

// An internal logic error: the code found its own state inconsistent.
// Message "File: <source file> Line: <line>".
class eInternal : public eError {
public:
    eInternal() = default;
    eInternal(const TCHAR* sourceFile, int line);
    // A message of the caller's own; distinct from (file, line).
    struct tMessage {
        TSTRING text;
    };
    explicit eInternal(const tMessage& message, uint32_t flags = 0) : eError(message.text, flags) {}
    KV_ERROR_IDENTITY(eInternal)
};

KV_DECLARE_ERROR(eErrorGeneral, eError)
KV_DECLARE_ERROR(eOpen, eErrorGeneral)
KV_DECLARE_ERROR(eOpenRead, eErrorGeneral)
KV_DECLARE_ERROR(eOpenWrite, eErrorGeneral)
KV_DECLARE_ERROR(eBadModeSwitch, eErrorGeneral)
KV_DECLARE_ERROR(eBadCmdLine, eErrorGeneral)

KV_DECLARE_FILE_ERROR(eArchive, eFileError)
KV_DECLARE_FILE_ERROR(eArchiveOpen, eArchive)
KV_DECLARE_FILE_ERROR(eArchiveWrite, eArchive)
KV_DECLARE_FILE_ERROR(eArchiveRead, eArchive)
KV_DECLARE_FILE_ERROR(eArchiveEOF, eArchive)
KV_DECLARE_FILE_ERROR(eArchiveSeek, eArchive)
KV_DECLARE_FILE_ERROR(eArchiveMemmap, eArchive)
KV_DECLARE_FILE_ERROR(eArchiveOutOfMem, eArchive)
KV_DECLARE_FILE_ERROR(eArchiveInvalidOp, eArchive)
KV_DECLARE_FILE_ERROR(eArchiveFormat, eArchive)
KV_DECLARE_FILE_ERROR(eArchiveNotRegularFile, eArchive)
KV_DECLARE_FILE_ERROR(eArchiveStringTooLong, eArchive)

// A file that could not be decrypted: the file name is kept but not shown;
// the message text is the message directly followed by core string 0.
class eArchiveCrypto : public eArchive {
public:
    eArchiveCrypto() = default;
    eArchiveCrypto(const TSTRING& fileName, const TSTRING& message, uint32_t flags = 0)
        : eArchive(fileName, message, flags) {}
    explicit eArchiveCrypto(const TSTRING& message, uint32_t flags = 0) : eArchive(message, flags) {}
    TSTRING GetMessageText() const override;
    KV_ERROR_IDENTITY(eArchiveCrypto)
};

KV_DECLARE_FILE_ERROR(eFile, eFileError)
KV_DECLARE_FILE_ERROR(eFileOpen, eFile)
KV_DECLARE_FILE_ERROR(eFileWrite, eFile)
KV_DECLARE_FILE_ERROR(eFileRead, eFile)
KV_DECLARE_FILE_ERROR(eFileEOF, eFile)
KV_DECLARE_FILE_ERROR(eFileSeek, eFile)
KV_DECLARE_FILE_ERROR(eFileInvalidOp, eFile)
KV_DECLARE_FILE_ERROR(eFileTrunc, eFile)
KV_DECLARE_FILE_ERROR(eFileClose, eFile)
KV_DECLARE_FILE_ERROR(eFileFlush, eFile)
KV_DECLARE_FILE_ERROR(eFileRewind, eFile)

// The failure of a Windows API call (here: a call of the platform layer).
class eWin32 : public eError {
public:
    eWin32() = default;
    // Message: "<api> failed", " for <argument>" when both are given; the
    // argument alone; or "Error". Error code 0 adds nothing, -1 stands for the
    // thread's last error read now, any other code adds ":\n" and the system's
    // text for it when there is one.
    eWin32(const TCHAR* apiName, const TCHAR* argument, int errorCode, uint32_t flags = 0);
    KV_ERROR_IDENTITY(eWin32)
};

KV_DECLARE_ERROR(eUnix, eError)
KV_DECLARE_FILE_ERROR(eFSServices, eFileError)
KV_DECLARE_FILE_ERROR(eFSServicesGeneric, eFSServices)

KV_DECLARE_SERIALIZER_ERROR(eSerializerUnknownType)
KV_DECLARE_SERIALIZER_ERROR(eSerializerInputStreamFmt)
KV_DECLARE_SERIALIZER_ERROR(eSerializerOutputStreamFmt)
KV_DECLARE_SERIALIZER_ERROR(eSerializerInputStremTypeArray)
KV_DECLARE_SERIALIZER_ERROR(eSerializerArchive)
KV_DECLARE_SERIALIZER_ERROR(eSerializerVersionMismatch)
KV_DECLARE_SERIALIZER_ERROR(eSerializerEncryption)

KV_DECLARE_ERROR(eCmdLine, eError)
KV_DECLARE_ERROR(eCmdLineInvalidArg, eCmdLine)
KV_DECLARE_ERROR(eCmdLineBadArgParam, eCmdLine)
KV_DECLARE_ERROR(eCmdLineBadParam, eCmdLine)
KV_DECLARE_ERROR(eCmdLineBadSwitchPos, eCmdLine)
KV_DECLARE_ERROR(eCmdLineMutEx, eCmdLine)
KV_DECLARE_ERROR(eCmdLineDependency, eCmdLine)
KV_DECLARE_ERROR(eCmdLineMultiArg, eCmdLine)

KV_DECLARE_ERROR(eKVLocale, eError)
KV_DECLARE_ERROR(eKVLocaleBadNumFormat, eError)

KV_DECLARE_ERROR(eCharacter, eError)
KV_DECLARE_ERROR(eCharacterEncoding, eCharacter)

KV_DECLARE_ERROR(eConverter, eError)
KV_DECLARE_ERROR(eConverterReset, eConverter)
KV_DECLARE_ERROR(eConverterFatal, eConverter)
KV_DECLARE_ERROR(eConverterUnsupportedConversion, eConverter)
KV_DECLARE_ERROR(eConverterUnknownCodepage, eConverter)

KV_DECLARE_ERROR(eEncoder, eError)
KV_DECLARE_ERROR(eBadDecoderInput, eEncoder)
KV_DECLARE_ERROR(eBadHexConversion, eEncoder)
KV_DECLARE_ERROR(eUnknownEscapeEncoding, eEncoder)

// The system's text for a Windows error code as messages take it: without the
// line end the system's texts close with; empty when there is no text.
TSTRING SystemMessageText(uint32_t errorCode);

// The system's text for a Windows error code (SystemMessageText) with its
// line breaks turned into spaces; empty for 0, 18 and 87 and when there is
// no text.
void FormatWin32ErrorText(TSTRING& out, int errorCode);
