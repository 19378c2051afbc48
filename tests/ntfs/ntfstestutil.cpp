/*
 * Turns a path into a calculated NTFS object in the two steps the tests need, and builds a fixed
 * sample that needs no file. Calculate first lets the data source iterator set the object's type,
 * then sends a calculator over it with the same error bucket. Names made from paths depend on the
 * NTFS genre being selected, so NTFSName selects it before building one.
 */
#include "tests/ntfs/ntfstestutil.h"
#include "fco/fcopackage.h"
#include "fco/genreswitcher.h"
#include "ntfs/ntfsdatasourceiter.h"
#include "ntfs/ntfsnames.h"
#include "ntfs/ntfspackage.h"
#include "ntfs/ntfspropcalc.h"
#include "platform/drivemap.h"
#include "platform/nativetext.h"
#include "tests/support/sdsupport.h"
#include "tests/support/testsupport.h"

namespace kvtest {

void UseNTFSGenre()
{
    cNTFSPackage::GetInstance();
    RegisterFCOTypes();
    RegisterNTFSTypes();
    cGenreSwitcher::GetInstance().SelectGenre(cGenreSwitcher::GENRE_NTFS);
}

cFCOName NTFSName(const std::string& path)
{
    UseNTFSGenre();
    return cFCOName(PathToName(path));
}

namespace {

// Reaches the iterator's type step for one object.
class cTypeReader : public cNTFSDataSourceIter {
public:
    // Makes the inherited step callable from outside, without running a whole iteration.
    bool Read(iFCO* fco) { return InitializeTypeInfo(fco); }
};

} // namespace

tRefHolder<cNTFSObject> Calculate(const std::string& path, const cFCOPropVector& props, cErrorBucket* bucket,
                                  int calcFlags)
{
    tRefHolder<cNTFSObject> object = AdoptRef(new cNTFSObject(NTFSName(path)));
    cTypeReader reader;
    reader.SetErrorBucket(bucket);
    // Must precede the visit, because the calculator goes by the type and gives an object of
    // invalid type nothing. The result is ignored, so the visit takes place even after a failure.
    reader.Read(object.Get());
    cNTFSPropCalc calc;
    calc.SetPropVector(props);
    calc.SetErrorBucket(bucket);
    calc.SetCalcFlags(calcFlags);
    object->AcceptVisitor(calc.GetVisitor());
    return object;
}


tRefHolder<cNTFSObject> SampleNTFSObject()
{
    using P = cNTFSPropSet;
    // Passes the name rules explicitly, so the sample does not depend on the selected genre.
    tRefHolder<cNTFSObject> fco = AdoptRef(new cNTFSObject(cFCOName(u"C:\\dir\\file.txt", &cNTFSNameInfo::GetInstance())));
    P& p = fco->Props();
    p.ObjectType().SetValue(P::TYPE_FILE);
    p.SetDefined(P::PROP_OBJECT_TYPE);
    p.Flag(P::PROP_HIDDEN).SetValue(1);
    p.SetDefined(P::PROP_HIDDEN);
    p.Size().SetValue(1234567);
    p.SetDefined(P::PROP_SIZE);
    p.MsDosName().SetValue(u"FILE~1.TXT");
    p.SetDefined(P::PROP_MSDOS_NAME);
    p.SdControl().SetValue(0x8004);
    p.SetDefined(P::PROP_SD_CONTROL);
    p.Time(P::PROP_WRITE_TIME).SetValue(4102444800LL); // 2100-01-01, past 32 bits
    p.SetDefined(P::PROP_WRITE_TIME);
    std::vector<BYTE> admins = TestSid(u"S-1-5-32-544");
    p.Owner().SetSid(admins.data());
    p.SetDefined(P::PROP_OWNER);
    std::vector<BYTE> dacl = TestAcl({admins}, ACCESS_ALLOWED_ACE_TYPE, 0xFF, 0);
    p.Dacl().SetFromACL(reinterpret_cast<PACL>(dacl.data()));
    p.SetDefined(P::PROP_DACL);
    iSignature* md5 = p.Signature(P::PROP_MD5);
    md5->Init();
    md5->Update(reinterpret_cast<const uint8_t*>("abc"), 3);
    md5->Finit();
    p.SetDefined(P::PROP_MD5);
    // Gives the sample an undefined property beside defined ones and others never set.
    p.SetUndefined(P::PROP_SHA);
    return fco;
}

} // namespace kvtest
