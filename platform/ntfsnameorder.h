// Inside the layer only: the order in which NTFS keeps the names of an
// object's streams. Each UTF-16 code unit is upcased through an upcase table
// and the upcased units are compared as numbers, a name that is the start of
// a longer one coming first; names that upcase alike are then ordered by
// their own code units. The backup reading hands out named streams in this
// order on every file system: with the volume's own table on an NTFS volume
// whose table it reads, with the table a new volume gets everywhere else.
#pragma once

#include "platform/tchar.h"

#include <memory>
#include <sys/types.h>
#include <vector>

// Entry c is the upper case of code unit c; a unit past the table's end is
// its own upper case.
using tUpcaseTable = std::vector<char16_t>;

// The table mkntfs writes to a new volume, built once.
const tUpcaseTable& DefaultUpcaseTable();

// The table that orders the names of objects of the device: the volume's own
// ($UpCase, read once per volume with libntfs-3g, read-only) where the device
// is an NTFS volume that root mounted with ntfs-3g, else (and where the
// volume's cannot be read) the default table.
std::shared_ptr<const tUpcaseTable> UpcaseTableOf(dev_t device);

// Below 0, 0 or above 0 as a comes before, with or after b.
int CompareNtfsNames(TSTRINGVIEW a, TSTRINGVIEW b, const tUpcaseTable& upcase);
