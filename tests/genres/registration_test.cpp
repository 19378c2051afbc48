// The libraries' registrations of their serialisable types, as the
// programs' start-up calls them.
#include "core/corepackage.h"
#include "core/errorqueue.h"
#include "core/serializablestring.h"
#include "core/serializerimpl.h"
#include "fco/fcopackage.h"
#include "fco/fcosetimpl.h"
#include "fco/fcospecattr.h"
#include "fco/fcospechelper.h"
#include "fco/fcospecimpl.h"
#include "fco/genreswitcher.h"
#include "fco/nt31acl.h"
#include "fs/fsobject.h"
#include "fs/fspackage.h"
#include "fs/fspropdisplayer.h"
#include "ntfs/ntfsobject.h"
#include "ntfs/ntfspackage.h"
#include "ntfs/ntfspropdisplayer.h"
#include "reg/regobject.h"
#include "reg/regpackage.h"
#include "reg/regpropdisplayer.h"
#include "tests/support/serialtest.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Calls the registration of each library once, core first. The test below runs it twice in a row.
void RegisterAll()
{
    RegisterCoreTypes();
    RegisterFCOTypes();
    RegisterFSTypes();
    RegisterNTFSTypes();
    RegisterRegTypes();
}

// The stream of a new object of T written with its type.
template <class T>
std::string PlainRecord()
{
    // The object lives on the stack, so T needs a default constructor and no reference counting.
    const T object;
    return kvtest::WriteTyped(&object);
}
// For reference-counted types. The temporary holder lasts until the end of the full expression, so
// the object stays alive while it is written and is released afterwards.
template <class T>
std::string SharedRecord()
{
    return kvtest::WriteTyped(AdoptRef(new T).Get());
}

TEST(Registration, EveryLibraryRegistersItsOwnTypesAndLaterCallsDoNothing)
{
    // The package is there before its genre is selected, and the genre is current before any
    // record is made.
    cNTFSPackage::GetInstance();
    cGenreSwitcher::GetInstance().SelectGenre(cGenreSwitcher::GENRE_NTFS);
    // Twice: a type registered a second time, or by two libraries, would
    // raise eInternal.
    ASSERT_NO_THROW(RegisterAll());
    ASSERT_NO_THROW(RegisterAll());

    // The type names of the libraries' own types; every data file depends on
    // them.
    const struct {
        const TCHAR* name;
        // A function and not the bytes themselves, so that each record is written inside the loop,
        // where an exception is reported with the type's name.
        std::function<std::string()> record;
    } types[] = {
        {u"FSObject", &SharedRecord<cFSObject>},
        {u"cFCOSpecImpl",
         [] {
             // Built by hand with a rule name and a helper, where the other entries use a default
             // constructor.
             return kvtest::WriteTyped(
                 AdoptRef(new cFCOSpecImpl(u"rule", std::make_unique<cFCOSpecNoChildren>())).Get());
         }},
        {u"cFCOSpecAttr", &SharedRecord<cFCOSpecAttr>},
        {u"RegObject", &SharedRecord<cRegObject>},
        {u"NTFSObject", &SharedRecord<cNTFSObject>},
        {u"cErrorQueue", &PlainRecord<cErrorQueue>},
        {u"cFCOName", &PlainRecord<cFCOName>},
        {u"cFCOSetImpl", &PlainRecord<cFCOSetImpl>},
        {u"cFCOSpecStopPointSet", &PlainRecord<cFCOSpecStopPointSet>},
        {u"cFCOSpecNoChildren", &PlainRecord<cFCOSpecNoChildren>},
        {u"cSerializableNString", &PlainRecord<cSerializableNString>},
        {u"cSerializableWString", &PlainRecord<cSerializableWString>},
        {u"cFSPropSet", &PlainRecord<cFSPropSet>},
        {u"FSPropDisplayer", &PlainRecord<cFSPropDisplayer>},
        {u"RegPropDisplayer", &PlainRecord<cRegPropDisplayer>},
        {u"NTFSPropDisplayer", &PlainRecord<cNTFSPropDisplayer>},
        {u"cNT31ACE", &PlainRecord<cNT31ACE>},
    };
    // Each type goes out and comes back: writing needs its registered name, and reading needs the
    // way to create an object from that name.
    for (const auto& type : types) {
        std::string bytes;
        ASSERT_NO_THROW(bytes = type.record()) << kvtest::Narrow(type.name) << " can be written";
        iTypedSerializable* back = nullptr;
        // The fatal form of the check ends the test here on an exception, since the pointer would
        // still be null in the lines below.
        ASSERT_NO_THROW(back = kvtest::ReadTyped(bytes)) << kvtest::Narrow(type.name) << " can be created";
        EXPECT_EQ(TSTRING(back->GetTypeDesc().GetTypeName()), type.name);
        // The list mixes plain and reference-counted types, so the object is handed to this helper
        // and not deleted directly.
        DiscardSerializable(back);
    }
}

} // namespace
