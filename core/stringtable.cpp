/*
 * Looks texts up with find, so a missing id adds no entry.
 */
#include "core/stringtable.h"

TSTRING cStringTable::Lookup(int id) const
{
    auto it = mEntries.find(id);
    return it == mEntries.end() ? TSTRING() : TSTRING(it->second);
}
