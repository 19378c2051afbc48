#include "fs/fsfactory.h"

const cUnixNameInfo& cUnixNameInfo::GetInstance()
{
    static const cUnixNameInfo info;
    return info;
}
