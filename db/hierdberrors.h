// The errors of the hierarchical database and the record file beneath it.
//
// None of them has a registered text: the message says it all. A damaged
// file is reported as eArchiveFormat (core/coreerrors.h) with a message that
// says what was found.
#pragma once

#include "core/error.h"

// A misuse of the database or its iterator, with the thrower's message.
KV_DECLARE_ERROR(eHierDatabase, eError)
// An entry of that name is already in the array; the message is the name.
KV_DECLARE_ERROR(eHierDbDupeName, eHierDatabase)
// A record (an entry with a very long name, or an object's data) is larger
// than a block holds. Nothing was written; the caller may post it for the
// one object and go on.
KV_DECLARE_ERROR(eHierDbRecordTooLarge, eHierDatabase)
