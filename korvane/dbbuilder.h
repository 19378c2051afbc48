// Recording one genre's objects in its hierarchical database.
#pragma once

// The object-level operations every engine shares; the check engine still
// takes them through this header.
#include "korvane/objectops.h"
#include "platform/tchar.h"

class cDbDataSourceIter;
class cErrorBucket;
class cFCOSpecList;
class cHierDatabase;
class iFCODataSourceIter;
class iFCOPropCalc;
class iFCOPropDisplayer;
class iFCOSpec;

namespace korvane {

// Walks the live system under every rule and stores each object's selected
// properties. It keeps nothing between calls.
class cDbBuilder {
public:
    // Records every object of every rule (in the list's sorted order) into
    // the database, whose genre is the current one. The displayer (may be
    // null) prepares each recorded object for display; what cannot be read
    // goes to the bucket and the walk goes on. Raises what the database
    // raises (a record too large, a duplicate name).
    static void Execute(const cFCOSpecList& specs, cHierDatabase& db, iFCOPropDisplayer* displayer,
                        cErrorBucket* bucket, bool resetAccessTime);

    // Records the children of the live iterator's current container below
    // the database iterator's current entry, which has a child array,
    // recursively, up to the rule's stop points. The database iterator
    // ends where it was; the live one stands on the container's children.
    static void ProcessDirectory(cDbDataSourceIter& db, iFCODataSourceIter& live, const iFCOSpec& rule,
                                 iFCOPropCalc& calc, iFCOPropDisplayer* displayer);
};

} // namespace korvane
