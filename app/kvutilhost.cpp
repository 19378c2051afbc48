// cKVUtil: host facts, and errors and names as the console shows them.
#include "app/apppackage.h"
#include "app/kvutil.h"

#include "core/displayencoder.h"
#include "core/errorreporter.h"
#include "core/fsservices.h"

#include <string>

// A failed lookup gives an empty name instead of an error: the eFSServices is caught and whatever
// the call had put in the string is cleared.
TSTRING cKVUtil::GetHostName()
{
    TSTRING name;
    try {
        iFSServices::GetInstance().GetMachineName(name);
    } catch (const eFSServices&) {
        name.clear();
    }
    return name;
}

TSTRING cKVUtil::GetUserName()
{
    TSTRING name;
    iFSServices::GetInstance().GetCurrentUser(name);
    return name;
}

TSTRING cKVUtil::GetHostID()
{
    TSTRING id;
    iFSServices::GetInstance().GetHostId(id);
    return id;
}

TSTRING cKVUtil::GetHostIPAddress()
{
    uint32_t address = 0;
    if (!iFSServices::GetInstance().GetIpAddress(address))
        return AppString(STR_UNKNOWN_IP);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&address);
    std::string text = std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "."
                       + std::to_string(bytes[3]);
    // Digits and dots are all ASCII, so widening each char keeps the text.
    return TSTRING(text.begin(), text.end());
}

void cKVUtil::DisplayError(const eError& error, const TSTRING& extra) { cErrorReporter::Print(error, extra); }

TSTRING cKVUtil::DisplayEncode(TSTRING text)
{
    cDisplayEncoder::For(cEncoder::DISPLAY).Encode(text);
    return text;
}
