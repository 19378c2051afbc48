#include "platform/crtaccess.h"
#include "platform/drivemap.h"

#include <unistd.h>

int _waccess(LPCWSTR name, int mode)
{
    std::string path;
    if (!name || !NameToPath(name, path))
        return -1;
    int wanted = F_OK;
    if (mode & 2)
        wanted |= W_OK;
    if (mode & 4)
        wanted |= R_OK;
    if (::access(path.c_str(), wanted) != 0) {
        SetLastErrorFromErrno();
        return -1;
    }
    return 0;
}
