#include "app/filemanip.h"
#include "app/apperrors.h"

#include "core/archive.h"
#include "core/coreerrors.h"
#include "core/serializerimpl.h"
#include "fco/fileutil.h"

cFileManip::cFileManip(const TSTRING& fileName) : mFileName(fileName) {}
cFileManip::~cFileManip() = default;

void cFileManip::LoadHeader()
{
    if (mLoaded)
        return;
    if (!cFileUtil::FileExists(mFileName))
        throw eFileManipFileNotFound(mFileName);
    cFileArchive file;
    try {
        file.OpenRead(mFileName.c_str());
    } catch (const eArchive&) {
        throw eFileManipFileRead(mFileName);
    }
    try {
        cSerializerImpl serializer(&file, cSerializerImpl::S_READ, TSTRING());
        mHeader.Read(&serializer);
    } catch (const eArchive&) {
        throw eFileManipHeaderNotFound(mFileName);
    } catch (const eSerializer&) {
        throw eFileManipHeaderNotFound(mFileName);
    }
    file.Close();
    mLoaded = true;
}

int cFileManip::GetEncoding()
{
    LoadHeader();
    return mHeader.GetEncoding();
}

const cFileHeaderID& cFileManip::GetHeaderID()
{
    LoadHeader();
    return mHeader.GetId();
}

int32_t cFileManip::GetFileVersion()
{
    LoadHeader();
    return mHeader.GetVersion();
}
