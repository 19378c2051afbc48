/*
 * Sets up a private registry and runs registry objects through the same steps as a real scan, for
 * the tests of this genre. A test selects the genre first, then writes keys and values through the
 * registry calls, builds names with the policy parser and passes them to Calculate. There the
 * iterator looks the name up and creates the object, and a calculator visits it. The registry
 * calls find the private directory through an environment variable that cTestRegistry holds for
 * its lifetime.
 */
#include "tests/reg/regtest.h"
#include "core/archive.h"
#include "core/serializerimpl.h"
#include "fco/fcopackage.h"
#include "fco/genreswitcher.h"
#include "reg/regdatasourceiter.h"
#include "reg/regnames.h"
#include "reg/regpackage.h"
#include "reg/regparserutil.h"
#include "reg/regpropcalc.h"
#include "reg/regpropdisplayer.h"
#include "platform/nativetext.h"

#include <cstdio>
#include <filesystem>
#include <list>

namespace kvtest {

void UseRegGenre()
{
    // A static initialiser runs once per process, so the types are not registered twice; the genre
    // is selected again on each call.
    static const bool registered = [] {
        cRegPackage::GetInstance();
        RegisterFCOTypes();
        RegisterRegTypes();
        return true;
    }();
    (void)registered;
    cGenreSwitcher::GetInstance().SelectGenre(cGenreSwitcher::GENRE_NTREG);
}

// mDir is declared before mEnv, so the path exists when the variable is set, and the variable is
// released before the directory goes.
cTestRegistry::cTestRegistry() : mEnv("KORVANE_REGISTRY", (mDir.Path() + "/registry").c_str()) {}

void cTestRegistry::CreateKey(const std::u16string& path, const std::u16string& keyClass,
                              const std::vector<BYTE>* descriptor) const
{
    SECURITY_ATTRIBUTES sa{sizeof sa, descriptor ? const_cast<BYTE*>(descriptor->data()) : nullptr, FALSE};
    cScopedRegKey key;
    LSTATUS rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0,
                                 keyClass.empty() ? nullptr : const_cast<TCHAR*>(keyClass.c_str()), 0,
                                 KEY_ALL_ACCESS, descriptor ? &sa : nullptr, key.Receive(), nullptr);
    // A fatal assertion leaves only this helper; the calling test goes on.
    ASSERT_EQ(rc, ERROR_SUCCESS) << Narrow(path);
}

void cTestRegistry::SetValue(const std::u16string& keyPath, const std::u16string& name, DWORD type,
                             const std::vector<BYTE>& data) const
{
    cScopedRegKey key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_ALL_ACCESS, key.Receive()), ERROR_SUCCESS)
        << Narrow(keyPath);
    EXPECT_EQ(RegSetValueExW(key.Get(), name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
}

void cTestRegistry::WriteHive(const std::string& name, const std::vector<uint8_t>& bytes) const
{
    // Needed when no key has been written yet, since the constructor only names this directory.
    std::filesystem::create_directories(Directory());
    FILE* f = std::fopen((Directory() + "/" + name).c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

cFCOName RegName(const std::u16string& keyPath)
{
    cFCOName name(&cRegNameInfo::GetInstance());
    cRegParserUtil().MakeFCOName({keyPath}, name);
    return name;
}

cFCOName RegValueName(const std::u16string& keyPath, const std::u16string& valueName)
{
    cFCOName name(&cRegNameInfo::GetInstance());
    // The value name goes in unescaped; the parser adds the plus and the escapes.
    cRegParserUtil().MakeFCOName({keyPath, u"|", valueName}, name);
    return name;
}

tRefHolder<cRegObject> Calculate(const cFCOName& name, cErrorBucket* bucket, const cFCOPropVector* props)
{
    cRegDataSourceIter iter;
    iter.SetErrorBucket(bucket);
    iter.SeekToFCO(name, false);
    // A name that cannot be found gives an empty holder, with the reason in the bucket, so callers
    // check the result first.
    if (iter.Done())
        return nullptr;
    tRefHolder<cRegObject> object = RefCast<cRegObject>(iter.CreateFCO());
    if (!object)
        return nullptr;
    // Lives only until the return, and with it whatever hold it has on the security privilege.
    cRegPropCalc calc;
    calc.SetPropVector(props ? *props : AllPropsOf<cRegPropSet>());
    calc.SetErrorBucket(bucket);
    object->AcceptVisitor(calc.GetVisitor());
    return object;
}

void ReadBody(iTypedSerializable& object, const std::string& bytes, int32_t version)
{
    cMemoryArchive archive;
    archive.WriteBytes(bytes.data(), static_cast<int>(bytes.size()));
    // Writing left the position at the end; without this the read would find no data.
    archive.Seek(0, cBidirArchive::BEGINNING);
    cSerializerImpl serializer(&archive, cSerializerImpl::S_READ);
    serializer.Begin();
    object.Read(&serializer, version);
    serializer.End();
}


} // namespace kvtest
