/*
 * Turns one property of a registry object into report text. FormatProp asks mConverted whether the
 * index has a converted form and then picks that form by index; GetDetails builds its line from
 * the same method, column by column, except for the owner. mConverted is set by the constructor
 * and only widened by Merge, so a merged displayer converts whatever either one did.
 */
#include "reg/regpropdisplayer.h"
#include "core/corepackage.h"
#include "core/kvlocale.h"
#include "core/textindenter.h"
#include "fco/fco.h"
#include "reg/regpropset.h"

KV_DEFINE_TYPEDSERIALIZABLE(cRegPropDisplayer, u"RegPropDisplayer", 1)

namespace {

// The position in the array is the data type's number: 4 gives REG_DWORD. Names must therefore
// stay in numeric order without gaps.
const TCHAR* const kDataTypeNames[] = {
    u"REG_NONE", u"REG_SZ", u"REG_EXPAND_SZ", u"REG_BINARY", u"REG_DWORD", u"REG_DWORD_BIG_ENDIAN", u"REG_LINK",
    u"REG_MULTI_SZ", u"REG_RESOURCE_LIST",
};

// The columns of GetDetails.
const cFCOPropDisplayerImpl::cColumn kColumns[] = {
    {cRegPropSet::PROP_OBJECT_TYPE, 12, u"XXXX", u"-----------"},
    {cRegPropSet::PROP_OWNER, 31, u"XXXXXXXXX", u"-----"},
    {cRegPropSet::PROP_WRITE_TIME, 26, u"XXXXXXX", u"---------------"},
};

} // namespace

cRegPropDisplayer::cRegPropDisplayer() { mConverted = ConvertedProps<cRegPropSet>(); }

std::unique_ptr<iFCOPropDisplayer> cRegPropDisplayer::Clone() const { return MergedCopy<cRegPropDisplayer>(); }

void cRegPropDisplayer::Merge(const iFCOPropDisplayer* other)
{
    if (other && other != this)
        mConverted |= other->GetPropsConverted();
}

TSTRING cRegPropDisplayer::FormatProp(const iFCO* fco, int index, int indent, int width)
{
    const iFCOProp* prop = PropOf(fco, index);
    if (!prop)
        return TSTRING();
    // Stands before the switch, so that an undefined count is not formatted as if its number meant
    // something.
    if (prop->IsUndefined() || !mConverted.ContainsItem(index))
        return prop->AsString();

    TSTRING text;
    switch (index) {
    case cRegPropSet::PROP_DATA_TYPE: {
        // A property of another class becomes -1, which fails the range check below and gives the
        // unknown text. So does a type past the table, such as 11 against its 9 names.
        const auto* type = dynamic_cast<const cFCOPropInt32*>(prop);
        const int32_t value = type ? type->GetValue() : -1;
        if (value >= 0 && value < static_cast<int32_t>(std::size(kDataTypeNames)))
            return kDataTypeNames[value];
        return CoreString(STR_UNKNOWN);
    }
    case cRegPropSet::PROP_DATA_LENGTH:
    case cRegPropSet::PROP_NUM_SUBKEYS:
    case cRegPropSet::PROP_MAX_SUBKEY_NAME:
    case cRegPropSet::PROP_MAX_CLASS_NAME:
    case cRegPropSet::PROP_NUM_VALUES:
    case cRegPropSet::PROP_MAX_VALUE_NAME:
    case cRegPropSet::PROP_MAX_VALUE_DATA:
    case cRegPropSet::PROP_SD_SIZE:
        if (const auto* number = dynamic_cast<const cFCOPropInt32*>(prop))
            return cKVLocale::FormatInt(number->GetValue(), text);
        return prop->AsString();
    case cRegPropSet::PROP_CLASS:
        return DisplaySafe(u"\"" + prop->AsString() + u"\"");
    case cRegPropSet::PROP_SD_CONTROL:
        // The cast to unsigned keeps a set top bit from being read as a minus sign.
        if (const auto* control = dynamic_cast<const cFCOPropInt32*>(prop))
            return cKVLocale::FormatHex(text, static_cast<uint32_t>(control->GetValue()));
        return prop->AsString();
    case cRegPropSet::PROP_OWNER:
    case cRegPropSet::PROP_GROUP:
        if (const auto* sid = dynamic_cast<const cSID*>(prop))
            return AccountText(*sid, indent, width);
        return prop->AsString();
    case cRegPropSet::PROP_WRITE_TIME:
        if (const auto* time = dynamic_cast<const cFCOPropInt64*>(prop))
            return cKVLocale::FormatDateTime(time->GetValue(), text);
        return prop->AsString();
    case cRegPropSet::PROP_DACL:
    case cRegPropSet::PROP_SACL:
        return IndentLines(prop->AsString(), indent, width);
    default:
        return TSTRING();
    }
}

bool cRegPropDisplayer::IsMultiLineProp(int index) const
{
    // Rests on indices 16 to 20 being neighbours; a property numbered between them would become
    // multi-line too.
    return index >= cRegPropSet::PROP_OWNER && index <= cRegPropSet::PROP_SACL;
}

TSTRING cRegPropDisplayer::GetDetails(const iFCO* fco)
{
    return ColumnLine(kColumns, ValidOf(fco), [&](const cColumn& c) -> TSTRING {
        // The owner column skips FormatProp, so it does not depend on mConverted.
        if (c.index != cRegPropSet::PROP_OWNER)
            return FormatProp(fco, c.index, 0, static_cast<int>(c.width));
        return TrusteeText(PropOf(fco, c.index));
    });
}

TSTRING cRegPropDisplayer::GetDetailsHeader(int margin) const
{
    static const cRegPropSet names;
    return ColumnHeader(names, kColumns, margin);
}
