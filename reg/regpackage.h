// The registry genre's package: its string table, its factory and its genre
// record (id 0x10002, "NTREG", "Windows NT Registry"), registered with the
// switcher without the default flag when the package is first asked for.
#pragma once

#include "core/stringtable.h"
#include "fco/genreswitcher.h"
#include "platform/tchar.h"

#include <memory>

class cRegFactory;

// Ids of the registry string table.
enum : int {
    // The object type's texts: 1 key, 2 value, anything else invalid.
    STR_REG_KEY = 0,
    STR_REG_VALUE = 1,
    STR_REG_INVALID = 2,
    // The short hive names of the policy variables, 3 to 9, and the hive
    // names, 10 to 16 (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER,
    // HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_CURRENT_CONFIG, HKEY_DYN_DATA,
    // HKEY_PERFORMANCE_DATA).
    STR_REG_SHORT_HIVE_FIRST = 3,
    STR_REG_HIVE_FIRST = 10,
    STR_REG_HIVE_LAST = 16,
    STR_REG_TYPE = 17,
    // The policy names of the properties, 18 to 37, and their display names,
    // 38 to 58.
    STR_REG_POLICY_NAME_FIRST = 18,
    STR_REG_DISPLAY_NAME_FIRST = 38,
    // The predefined policy variables: names 59 to 62, masks 63 to 66.
    STR_REG_VAR_IGNOREALL = 59,
    STR_REG_VAR_IGNORENONE = 60,
    STR_REG_VAR_READONLY = 61,
    STR_REG_VAR_DYNAMIC = 62,
    STR_REG_VAL_IGNOREALL = 63,
    STR_REG_VAL_IGNORENONE = 64,
    STR_REG_VAL_READONLY = 65,
    STR_REG_VAL_DYNAMIC = 66,
};

class cRegPackage : public tPackage<cRegPackage> {
    friend class tPackage<cRegPackage>;

public:
    ~cRegPackage();
    void LoadStrings();

    cRegFactory& GetFactory() { return *mFactory; }
    const cGenreInfo& GetGenreInfo() const { return *mGenre; }

private:
    // The factory, the genre record, the object model's package, the genre's
    // registration and the error texts, in this order.
    cRegPackage();

    // Destroyed in reverse order: the genre record, then the factory.
    std::unique_ptr<cRegFactory> mFactory;
    std::unique_ptr<cGenreInfo> mGenre;
};

// A copy of the registry string (empty for an id without one).
TSTRING RegString(int id);

// Registers the genre's serialisable types with the serializer: the object
// (RegObject), shared, and the displayer (RegPropDisplayer), plain. The
// access-control entry its lists hold is the object model's
// (RegisterFCOTypes). Later calls do nothing.
void RegisterRegTypes();
