// String tables and the package pattern.
//
// Every library owns a package: one process-wide object created the first
// time anything asks for it. Creating it creates the packages it depends on,
// registers the library's error texts and sets process-wide settings; then
// its string loader fills the library's string table once. Packages live
// until process exit and are destroyed in the reverse order of creation.
#pragma once

#include "platform/tchar.h"

#include <map>

class cStringTable {
public:
    // A copy of the text under the id; empty when the id has none.
    TSTRING GetString(int id) const { return Lookup(id); }
    TSTRING Lookup(int id) const;
    // Used by string loaders only: keeps the first text of an id.
    void Insert(int id, const TCHAR* text) { mEntries.emplace(id, text); }
    bool Contains(int id) const { return mEntries.count(id) != 0; }

    struct cRow {
        int id;
        const TCHAR* text;
    };
    template <size_t N>
    void InsertRows(const cRow (&rows)[N])
    {
        for (const cRow& row : rows)
            Insert(row.id, row.text);
    }

private:
    std::map<int, const TCHAR*> mEntries;
};

// The package base: Derived has a private default constructor (befriending
// tPackage<Derived>) that creates the packages it depends on and registers
// its errors, and a LoadStrings() that inserts its texts.
template <class Derived>
class tPackage : public cStringTable {
public:
    static Derived& GetInstance()
    {
        static Derived instance;
        static const bool loaded = (instance.LoadStrings(), true);
        (void)loaded;
        return instance;
    }

protected:
    tPackage() = default;
    tPackage(const tPackage&) = delete;
    tPackage& operator=(const tPackage&) = delete;
};
