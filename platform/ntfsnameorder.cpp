/*
 * Supplies upcase tables and the comparison that orders stream names by them. UpcaseTableOf picks
 * the table for a device, reading a volume's own at most once and sharing it through a map under a
 * lock. CompareNtfsNames keeps no state and works with whichever table it is handed.
 */
#include "platform/ntfsnameorder.h"
#include "platform/nodestructor.h"
#include "platform/ntfsmeta.h"
#include "platform/ntfsstream.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace {

const std::shared_ptr<const tUpcaseTable>& DefaultTable()
{
    static const std::shared_ptr<const tUpcaseTable> table =
        std::make_shared<const tUpcaseTable>(BuildDefaultNtfsUpcase());
    return table;
}

// The tables read from volumes, by the volume's source and device.
struct cVolumeTables {
    std::mutex lock;
    std::map<std::pair<std::string, dev_t>, std::shared_ptr<const tUpcaseTable>> tables;
};

cVolumeTables& VolumeTables()
{
    static tNoDestructor<cVolumeTables> tables;
    return *tables;
}

char16_t Upcase(char16_t c, const tUpcaseTable& upcase) { return c < upcase.size() ? upcase[c] : c; }

} // namespace

const tUpcaseTable& DefaultUpcaseTable() { return *DefaultTable(); }

std::shared_ptr<const tUpcaseTable> UpcaseTableOf(dev_t device)
{
    std::string source;
    if (!TrustedNtfsVolumeSource(device, source))
        return DefaultTable();
    cVolumeTables& v = VolumeTables();
    std::lock_guard<std::mutex> guard(v.lock);
    // The reference points into the map, so filling it below stores the table. The lock is held
    // while the volume is read, which keeps two threads from reading it twice.
    std::shared_ptr<const tUpcaseTable>& table = v.tables[{source, device}];
    if (!table) {
        tUpcaseTable read;
        // A failed read stores the default table under this key, so the volume is not tried again.
        table = ReadNtfsUpcase(source, read) ? std::make_shared<const tUpcaseTable>(std::move(read)) : DefaultTable();
    }
    return table;
}

// Example with a table that maps a to A: "a" comes before "B" because 0x41 < 0x42, while "a" and
// "A" tie in the first pass and the second puts "A" first, 0x41 < 0x61.
int CompareNtfsNames(TSTRINGVIEW a, TSTRINGVIEW b, const tUpcaseTable& upcase)
{
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const char16_t x = Upcase(a[i], upcase), y = Upcase(b[i], upcase);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    for (size_t i = 0; i < common; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return 0;
}
