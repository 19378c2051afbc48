// The object-level operations the engines share: computing an object's
// properties under its rule, removing an object from a database, and naming
// an object in messages.
#pragma once

#include "core/refcountobj.h"
#include "platform/tchar.h"

class cDbDataSourceIter;
class cFCOName;
class iFCO;
class iFCODataSourceIter;
class iFCOPropCalc;
class iFCOPropDisplayer;
class iFCOSpec;

namespace korvane {

// The live iterator's current object, the one listed, with what the listing
// read of it for its calculation. The iterator lets it go as it moves on,
// so the properties computed on it go when the caller lets it go. Null when
// the object cannot be made.
tRefHolder<iFCO> CreateLiveObject(iFCODataSourceIter& live);

// Fills the object's property set with the properties its rule selects;
// afterwards exactly those of them that were computed are valid. The
// displayer (may be null) prepares itself for the object.
void CalcObjectProps(iFCO& fco, const iFCOSpec& rule, iFCOPropCalc& calc, iFCOPropDisplayer* displayer);

// Removes the object's stored properties and the entries that are left
// holding nothing, up to the first ancestor with properties or other
// children. False, changing nothing, when the database holds no properties
// under the name.
bool RemoveObjectFromDb(const cFCOName& name, cDbDataSourceIter& db);

// The name as messages show it: the current genre's display form, unquoted.
TSTRING DisplayName(const cFCOName& name);
// At verbosity 2 only: the main program's text and the name in display
// form, as one line at notifier level 2.
void NotifyVerboseName(int textId, const cFCOName& name);

} // namespace korvane
