#include "tests/ntfs/ntfstestutil.h"
#include "fco/genreswitcher.h"
#include "ntfs/ntfsdatasourceiter.h"
#include "ntfs/ntfspackage.h"
#include "ntfs/ntfspropcalc.h"
#include "platform/drivemap.h"
#include "platform/nativetext.h"

namespace kvtest {

void UseNtfs()
{
    static const bool registered = (cNTFSPackage::GetInstance(), RegisterNTFSSerializableTypes(), true);
    (void)registered;
    cGenreSwitcher::GetInstance().SelectGenre(cGenreSwitcher::GENRE_NTFS);
}

cFCOName NtfsName(const std::string& path)
{
    UseNtfs();
    return cFCOName(PathToName(path));
}

bool cCollectBucket::AllNonFatal() const
{
    for (uint32_t f : flags)
        if (!(f & eError::NON_FATAL))
            return false;
    return true;
}

std::string cCollectBucket::Text() const
{
    std::string text;
    for (const TSTRING& m : messages)
        text += Narrow(m) + " | ";
    return text;
}

void cCollectBucket::Handle(const eError& error)
{
    messages.push_back(error.GetMsg());
    ids.push_back(error.GetErrorId());
    flags.push_back(error.GetFlags());
}

cFCOPropVector AllNtfsProps()
{
    cFCOPropVector v(32);
    for (int i = 0; i < cNTFSPropSet::PROP_COUNT; ++i)
        v.AddItem(i);
    return v;
}

namespace {

// Reaches the iterator's type step for one object.
class cTypeReader : public cNTFSDataSourceIter {
public:
    bool Read(iFCO* fco) { return InitializeTypeInfo(fco); }
};

} // namespace

tRefHolder<cNTFSObject> Calculate(const std::string& path, const cFCOPropVector& props, cErrorBucket* bucket,
                                  int calcFlags)
{
    tRefHolder<cNTFSObject> object = AdoptRef(new cNTFSObject(NtfsName(path)));
    cTypeReader reader;
    reader.SetErrorBucket(bucket);
    reader.Read(object.Get());
    cNTFSPropCalc calc;
    calc.SetPropVector(props);
    calc.SetErrorBucket(bucket);
    calc.SetCalcFlags(calcFlags);
    object->AcceptVisitor(calc.GetVisitor());
    return object;
}

std::string Narrow(const TSTRING& text) { return WideToNativeLossy(text); }

} // namespace kvtest
