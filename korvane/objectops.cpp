/*
 * Computes the properties a rule selects for an object, removes objects from the database tree,
 * and names objects in verbose messages. The functions keep no state of their own; they work on
 * the object, calculator or iterator passed in, and removal moves that iterator.
 */
#include "korvane/objectops.h"
#include "korvane/korvanepackage.h"

#include "core/usernotify.h"
#include "db/dbdatasourceiter.h"
#include "fco/fco.h"
#include "fco/fcodatasourceiter.h"
#include "fco/fconametranslator.h"
#include "fco/fcopropcalc.h"
#include "fco/fcopropdisplayer.h"
#include "fco/fcopropset.h"
#include "fco/fcospec.h"
#include "fco/kvfactory.h"

namespace korvane {

namespace {

bool Verbose() { return iUserNotify::GetInstance()->GetVerbosity() >= 2; }

} // namespace

TSTRING DisplayName(const cFCOName& name)
{
    return iKVFactory::GetInstance()->GetNameTranslator()->ToStringDisplay(name, false);
}

void NotifyVerboseName(int textId, const cFCOName& name)
{
    if (Verbose())
        iUserNotify::GetInstance()->Notify(2, u"%s%s\n", KorvaneString(textId), DisplayName(name));
}

tRefHolder<iFCO> CreateLiveObject(iFCODataSourceIter& live)
{
    return live.CreateFCO();
}

void CalcObjectProps(iFCO& fco, const iFCOSpec& rule, iFCOPropCalc& calc, iFCOPropDisplayer* displayer)
{
    if (Verbose())
        iUserNotify::GetInstance()->Notify(2, u"--- %s%s\n", KorvaneString(STR_KV_GENERATING_INFO_FOR),
                                           DisplayName(fco.GetName()));
    const cFCOPropVector& selected = rule.GetPropVector(rule.GetSpecMask(&fco));
    calc.SetPropVector(selected);
    fco.AcceptVisitor(calc.GetVisitor());
    iFCOPropSet* props = fco.GetPropSet();
    // Invalidates what is valid but not selected: valid 1110 and selected 0110 give 1110 ^ 0110 =
    // 1000, the one bit to drop.
    props->InvalidateProps(props->GetValidVector() ^ (props->GetValidVector() & selected));
    if (displayer)
        displayer->InitForFCO(&fco);
}

bool RemoveObjectFromDb(const cFCOName& name, cDbDataSourceIter& db)
{
    db.SeekToFCO(name, false);
    if (db.Done() || !db.HasFCOData())
        return false;
    db.RemoveFCOData();
    // An entry with children stays, without properties, because they hang under it.
    if (!db.CanDescend())
        db.RemoveFCO();
    while (!db.AtRoot()) {
        // The name must be read before ascending, as it is what finds the parent's entry in the
        // level above.
        const cFCOName parent = db.GetParentName();
        db.Ascend();
        if (!db.SeekTo(parent.GetShortName()))
            break;
        if (!db.GetDbIter().ChildArrayEmpty())
            break;
        // The empty child array goes even when the parent has properties and its entry is kept.
        db.DeleteChildArray();
        if (db.HasFCOData())
            break;
        db.RemoveFCO();
    }
    return true;
}

} // namespace korvane
