/*
 * Translates between the genre's escaped name text and what the registry calls take.
 * SplitValueName cuts off the value name and leaves the rest to SplitKeyName, which finds the hive
 * through LookupHive. GetChildrenNames goes the other way: it splits a key's name, opens the key,
 * lists subkeys and then values, and escapes each name.
 */
#include "reg/regutil.h"
#include "core/coreerrors.h"
#include "core/errorbucket.h"
#include "fco/fconameinfo.h"
#include "fco/kvfactory.h"
#include "reg/regerrors.h"
#include "reg/regnames.h"
#include "reg/regpackage.h"

#include <algorithm>
#include <vector>

namespace {

// Registry names are at most 32767 characters in any hive: a longer answer
// of "more data" is not believed.
constexpr DWORD kLongestName = 0x8000;

struct cHiveRow {
    int stringId;
    HKEY key;
};

const cHiveRow* HiveRows()
{
    static const cHiveRow rows[] = {
        {10, HKEY_CLASSES_ROOT},   {11, HKEY_CURRENT_USER}, {12, HKEY_LOCAL_MACHINE},   {13, HKEY_USERS},
        {14, HKEY_CURRENT_CONFIG}, {15, HKEY_DYN_DATA},     {16, HKEY_PERFORMANCE_DATA},
    };
    return rows;
}
// HiveRows returns a bare pointer, so this count must be kept equal to its rows by hand.
constexpr int kHiveCount = 7;

TCHAR Delimiter()
{
    // The delimiter is asked for at each call and so follows the current factory; a backslash
    // serves when there is none.
    iKVFactory* factory = iKVFactory::GetInstance();
    return factory ? factory->GetNameInfo()->GetDelimiter() : u'\\';
}

void Post(cErrorBucket* bucket, const eError& error)
{
    if (bucket)
        bucket->Post(error);
}

void PostWin32(cErrorBucket* bucket, const TCHAR* call, const TSTRING& object, LSTATUS code)
{
    Post(bucket, eWin32(call, object.c_str(), static_cast<int>(code), eError::NON_FATAL));
}

} // namespace

bool cRegUtil::LookupHive(const TSTRING& hiveText, HKEY& hive)
{
    // On failure hive keeps the value the caller gave it.
    for (int i = 0; i < kHiveCount; ++i)
        if (RegString(HiveRows()[i].stringId) == hiveText) {
            hive = HiveRows()[i].key;
            return true;
        }
    return false;
}

bool cRegUtil::SplitKeyName(const TSTRING& nameText, HKEY& hive, TSTRING& hiveText, TSTRING& subkeyPath,
                            cErrorBucket* bucket)
{
    TSTRING text = nameText;
    cRegNameEscaper::Unescape(text);
    const TCHAR delimiter = Delimiter();
    // Drops one delimiter only, so that a hive written with a trailing one is still a hive alone.
    if (!text.empty() && text.back() == delimiter)
        text.pop_back();
    // In HKEY_LOCAL_MACHINE\Software\X the delimiter is found at 18: the hive is the 18 characters
    // before it and the path is Software\X, its own backslash kept.
    size_t at = text.find(delimiter);
    if (at == TSTRING::npos) {
        hiveText = text;
        subkeyPath.clear();
    } else {
        hiveText = text.substr(0, at);
        subkeyPath = text.substr(at + 1);
    }
    // The hive text and path are already filled in here, even when the lookup fails.
    if (LookupHive(hiveText, hive))
        return true;
    Post(bucket, eRegUtilInvalidHive(hiveText, eError::NON_FATAL));
    return false;
}

bool cRegUtil::SplitValueName(const TSTRING& nameText, HKEY& hive, TSTRING& hiveText, TSTRING& subkeyPath,
                              TSTRING& valueName, cErrorBucket* bucket)
{
    // Searched for in the text while still escaped, so that a plus produced by unescaping is not
    // taken for the separator.
    size_t plus = nameText.find(u'+');
    if (plus == TSTRING::npos)
        valueName.clear();
    else {
        valueName = nameText.substr(plus + 1);
        cRegNameEscaper::Unescape(valueName);
    }
    // Without a plus, substr takes the whole text. With one, the delimiter left before it is
    // dropped by SplitKeyName.
    return SplitKeyName(nameText.substr(0, plus), hive, hiveText, subkeyPath, bucket);
}

TSTRING cRegUtil::MakeDisplayName(const TSTRING& hiveText, const TSTRING& subkeyPath, const TSTRING& valueName)
{
    // The backslash is put in even for an empty path, so a hive alone shows with one at its end.
    TSTRING text = hiveText + u"\\" + subkeyPath;
    if (!valueName.empty())
        text += u"|" + valueName;
    return text;
}

void cRegUtil::GetChildrenNames(const TSTRING& keyName, std::list<TSTRING>& names, cErrorBucket* bucket)
{
    names.clear();
    HKEY hive = nullptr;
    TSTRING hiveText, subkeyPath;
    if (!SplitKeyName(keyName, hive, hiveText, subkeyPath, bucket))
        return;
    const TSTRING display = MakeDisplayName(hiveText, subkeyPath, TSTRING());
    cScopedRegKey key;
    LSTATUS rc = RegOpenKeyExW(hive, subkeyPath.c_str(), 0, KEY_READ, key.Receive());
    if (rc != ERROR_SUCCESS) {
        PostWin32(bucket, u"RegOpenKeyEx", display, rc);
        return;
    }
    DWORD longestSubkey = 0, longestValue = 0;
    rc = RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, nullptr, &longestSubkey, nullptr, nullptr, &longestValue,
                          nullptr, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) {
        PostWin32(bucket, u"RegQueryInfoKey", display, rc);
        // Not fatal to the listing: the buffer starts at its minimum and grows as needed.
        longestSubkey = longestValue = 0;
    }
    const DWORD longest = std::max(longestSubkey, longestValue);
    // The maxima do not count the terminator. A longest name of 50 gives 128 characters, one of
    // 200 gives 202.
    std::vector<TCHAR> buffer(longest < 128 ? 128 : longest + 2);

    // One name of the listing, growing the buffer while the registry says
    // the name is longer.
    auto list = [&](bool values, DWORD index, TSTRING& name) {
        for (;;) {
            // Set again on every try, because the call overwrites it.
            DWORD length = static_cast<DWORD>(buffer.size() - 1);
            LSTATUS result = values ? RegEnumValueW(key.Get(), index, buffer.data(), &length, nullptr, nullptr, nullptr,
                                                    nullptr)
                                    : RegEnumKeyExW(key.Get(), index, buffer.data(), &length, nullptr, nullptr, nullptr,
                                                    nullptr);
            // Doubling takes 128 up to 32768, where growth stops; from 20000 the next size is
            // capped at 32770. Past that, "more data" goes back to the caller as an error.
            if (result == ERROR_MORE_DATA && buffer.size() < kLongestName) {
                size_t wanted = std::max<size_t>(buffer.size() * 2, static_cast<size_t>(length) + 2);
                buffer.resize(std::min<size_t>(wanted, kLongestName + 2));
                continue;
            }
            if (result == ERROR_SUCCESS)
                name.assign(buffer.data(), std::min<size_t>(length, buffer.size() - 1));
            return result;
        }
    };

    TSTRING name;
    for (DWORD index = 0;; ++index) {
        rc = list(false, index, name);
        if (rc != ERROR_SUCCESS)
            break;
        // Looks at the raw name, before EscapeName can change it. The index still advances past a
        // skipped subkey.
        if (name.find(u'\\') != TSTRING::npos) {
            // Such a key cannot be named by a path: it is shown, not walked.
            PostWin32(bucket, u"RegEnumKeyEx", display + u"\\\"" + name + u"\"", ERROR_INVALID_NAME);
            continue;
        }
        cRegNameEscaper::EscapeName(name);
        names.push_back(name);
    }
    if (rc != ERROR_NO_MORE_ITEMS)
        PostWin32(bucket, u"RegEnumKeyEx", display, rc);
    // Values have their own numbering from 0, and are listed even if the subkeys broke off early.
    for (DWORD index = 0;; ++index) {
        rc = list(true, index, name);
        if (rc != ERROR_SUCCESS)
            break;
        cRegNameEscaper::EscapeName(name);
        // Added after escaping, so that it stays the plain plus SplitValueName looks for.
        names.push_back(u"+" + name);
    }
    if (rc != ERROR_NO_MORE_ITEMS)
        PostWin32(bucket, u"RegEnumValue", display, rc);
}
