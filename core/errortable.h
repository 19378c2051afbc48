// The process-wide error table: error ID to the fixed text that describes the
// kind of failure. Each library's package fills it when it is created; the
// first registration of an ID wins.
#pragma once

#include "core/error.h"

#include <map>

template <class T>
class tNoDestructor;

class cErrorMessageTable {
public:
    static cErrorMessageTable& GetInstance();

    // Registers the text (a static literal, not copied) unless the ID has one.
    void Add(const uint32_t& id, const TCHAR* text);
    void AddForError(const eError& prototype, const TCHAR* text) { Add(prototype.GetErrorId(), text); }
    // A copy of the registered text; empty when the ID has none.
    TSTRING Lookup(const uint32_t& id) const;
    bool Contains(uint32_t id) const { return mEntries.count(id) != 0; }
    // Takes the ID's text out of the table again (for tests that add rows of
    // their own).
    void Remove(uint32_t id) { mEntries.erase(id); }

private:
    friend class tNoDestructor<cErrorMessageTable>;
    cErrorMessageTable() = default;
    std::map<uint32_t, const TCHAR*> mEntries;
};

// One row of a library's error registrations: the class's ID function and its
// text. Packages keep these as arrays and register them in order.
struct cErrorRow {
    uint32_t (*id)();
    const TCHAR* text;
};

template <size_t N>
void RegisterErrorRows(const cErrorRow (&rows)[N])
{
    for (const cErrorRow& row : rows)
        cErrorMessageTable::GetInstance().Add(row.id(), row.text);
}

// A row for error class E.
#define KV_ERROR_ROW(cls, text) {&cls::ErrorId, text}
