/*
 * Builds the texts and ids by which errors are shown and looked up. An id is the checksum of a
 * class name, and the process-wide table maps it to a registered text, while GetMessageText adds
 * what the error carries, such as a file name. eWin32 composes its whole message in the
 * constructor, with the system's wording fetched through FormatWin32ErrorText.
 */
#include "core/error.h"
#include "core/coreerrors.h"
#include "core/corepackage.h"
#include "core/crc32.h"
#include "core/errortable.h"
#include "platform/nodestructor.h"
#include "platform/win32base.h"

#include <cstring>
#include <string>

uint32_t eError::ComputeId(const char* className)
{
    return Crc32Of(className, std::strlen(className));
}

TSTRING eFileError::GetMessageText() const
{
    TSTRING text;
    if (!mFileName.empty())
        text = CoreString(STR_ERR_FILENAME) + mFileName;
    if (!mMessage.empty()) {
        if (!text.empty())
            text += CoreString(STR_NEWLINE);
        text += mMessage;
    }
    return text;
}

TSTRING eSerializer::GetMessageText() const
{
    if (mName.empty())
        return mMessage;
    static const TCHAR* const kLabels[] = {
        u"", u"\nFile: ", u"\nTemporary File: ", u"\nMemory Block: ", u"\nNamed Pipe: ", u"\nNetwork Socket: ",
    };
    // A kind outside the table gets a bare line break instead of indexing past the labels; TY_NONE
    // has an empty label, so the name follows the message directly.
    const TCHAR* label = (mNameKind >= 0 && mNameKind <= TY_SOCKET) ? kLabels[mNameKind] : u"\n";
    return mMessage + label + mName;
}

TSTRING eArchiveCrypto::GetMessageText() const { return mMessage + CoreString(STR_ERR_ARCHIVE_CRYPTO); }

TSTRING FormatFileErrorText(const TSTRING& message, const TSTRING& fileName)
{
    TSTRING text = CoreString(STR_FILENAME) + fileName + u"\n";
    if (!message.empty())
        text += message;
    return text;
}

namespace {

TSTRING DecimalText(long long v)
{
    std::string s = std::to_string(v);
    return TSTRING(s.begin(), s.end());
}

} // namespace

eInternal::eInternal(const TCHAR* sourceFile, int line)
    : eError(TSTRING(u"File: ") + (sourceFile ? sourceFile : u"") + u" Line: " + DecimalText(line), 0)
{
}

// An errorCode of -1 means the calling thread's last error. With apiName "CreateFile", argument
// "a.txt" and code 5, the message is "CreateFile failed for a.txt:", a line feed and the system's
// text for 5.
eWin32::eWin32(const TCHAR* apiName, const TCHAR* argument, int errorCode, uint32_t flags)
{
    // Read the last error before anything else can change it.
    int code = errorCode == -1 ? static_cast<int>(GetLastError()) : errorCode;
    TSTRING message;
    if (apiName) {
        message = TSTRING(apiName) + u" failed";
        if (argument)
            message += TSTRING(u" for ") + argument;
    } else if (argument) {
        message = argument;
    } else {
        message = u"Error";
    }
    if (code != 0) {
        TSTRING text;
        FormatWin32ErrorText(text, code);
        if (!text.empty())
            message += u":\n" + text;
    }
    mMessage = message;
    mFlags = flags;
}

TSTRING SystemMessageText(uint32_t errorCode)
{
    TCHAR buffer[1024];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, errorCode,
                             LANG_USER_DEFAULT, buffer, 1024, nullptr);
    // Drops the line break that system messages usually end with; n is 0 when the call fails,
    // giving an empty string.
    while (n > 0 && (buffer[n - 1] == u'\n' || buffer[n - 1] == u'\r'))
        --n;
    return TSTRING(buffer, n);
}

void FormatWin32ErrorText(TSTRING& out, int errorCode)
{
    out.clear();
    // For these codes the text stays empty, so eWin32 adds neither the colon nor a second line.
    if (errorCode == 0 || errorCode == ERROR_NO_MORE_FILES || errorCode == ERROR_INVALID_PARAMETER)
        return;
    out = SystemMessageText(static_cast<uint32_t>(errorCode));
    for (TCHAR& c : out)
        if (c == u'\n' || c == u'\r')
            c = u' ';
}

cErrorMessageTable& cErrorMessageTable::GetInstance()
{
    static tNoDestructor<cErrorMessageTable> table;
    return *table;
}

// Keeps the pointer, not a copy: the text must stay alive as long as Lookup may return it.
void cErrorMessageTable::Add(const uint32_t& id, const TCHAR* text) { mEntries.emplace(id, text); }

TSTRING cErrorMessageTable::Lookup(const uint32_t& id) const
{
    auto it = mEntries.find(id);
    return it == mEntries.end() || it->second == nullptr ? TSTRING() : TSTRING(it->second);
}
