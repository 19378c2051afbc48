/*
 * Builds the shared name rules once, on the first call.
 */
#include "fs/fsfactory.h"
#include "platform/nodestructor.h"

const cUnixNameInfo& cUnixNameInfo::GetInstance()
{
    static const tNoDestructor<cUnixNameInfo> info;
    return *info;
}
