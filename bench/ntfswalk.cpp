// A walk of a live tree the way the integrity check walks it: the NTFS
// genre's iterator from a start directory, every object's 29 properties
// computed, directories on other file systems recorded but not entered.
// Prints the number of objects, of regular files, the seconds taken and the
// objects per second; errors posted on the way are counted, and shown on
// standard error with -v.
//
//   ntfswalk [-v] DIRECTORY
#include "core/errorbucket.h"
#include "fco/fcopackage.h"
#include "fco/genreswitcher.h"
#include "ntfs/ntfsdatasourceiter.h"
#include "ntfs/ntfspackage.h"
#include "ntfs/ntfspropcalc.h"
#include "platform/drivemap.h"
#include "platform/nativetext.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class cCountingBucket : public cErrorBucket {
public:
    long count = 0;
    bool show = false;

protected:
    void Handle(const eError& error) override
    {
        ++count;
        if (show)
            std::fprintf(stderr, "%s\n", WideToNativeLossy(error.GetMessageText()).c_str());
    }
};

struct cTally {
    long objects = 0;
    long files = 0;
};

void WalkLevel(iFCODataSourceIter& iter, cNTFSPropCalc& calc, cTally& tally)
{
    for (iter.SeekBegin(); !iter.Done(); iter.Next()) {
        tRefHolder<iFCO> fco = iter.CreateFCO();
        if (!fco)
            continue;
        fco->AcceptVisitor(calc.GetVisitor());
        ++tally.objects;
        const iFCOProp* type = fco->GetPropSet()->GetPropAt(cNTFSPropSet::PROP_OBJECT_TYPE);
        if (type && type->AsString() == u"File")
            ++tally.files;
        if (iter.CanDescend()) {
            std::unique_ptr<iFCODataSourceIter> child = iter.CreateCopy();
            child->Descend();
            WalkLevel(*child, calc, tally);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const bool verbose = argc == 3 && std::string(argv[1]) == "-v";
    if (argc != 2 && !verbose) {
        std::fprintf(stderr, "usage: ntfswalk [-v] DIRECTORY\n");
        return 2;
    }
    const char* start = argv[argc - 1];
    cNTFSPackage::GetInstance();
    RegisterFCOTypes();
    RegisterNTFSTypes();
    cGenreSwitcher::GetInstance().SelectGenre(cGenreSwitcher::GENRE_NTFS);

    cCountingBucket bucket;
    bucket.show = verbose;
    cNTFSPropCalc calc;
    cFCOPropVector all(32);
    for (int i = 0; i < cNTFSPropSet::PROP_COUNT; ++i)
        all.AddItem(i);
    calc.SetPropVector(all);
    calc.SetExistingPropsMode(iFCOPropCalc::PROP_OVERWRITE);
    calc.SetErrorBucket(&bucket);

    const auto began = std::chrono::steady_clock::now();
    cNTFSDataSourceIter iter;
    iter.SetErrorBucket(&bucket);
    cTally tally;
    iter.SeekToFCO(cFCOName(PathToName(start)), false);
    WalkLevel(iter, calc, tally);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    std::printf("objects %ld\nregular files %ld\nerrors %ld\nseconds %.3f\nobjects per second %.0f\n", tally.objects,
                tally.files, bucket.count, seconds, seconds > 0 ? tally.objects / seconds : 0.0);
    return 0;
}
