#include "reg/regpropdisplayer.h"
#include "core/corepackage.h"
#include "core/coreerrors.h"
#include "core/displayencoder.h"
#include "core/kvlocale.h"
#include "core/serializer.h"
#include "core/textindenter.h"
#include "fco/fco.h"
#include "reg/regpropset.h"

KV_DEFINE_TYPEDSERIALIZABLE(cRegPropDisplayer, u"RegPropDisplayer", 1)

namespace {

const TCHAR* const kDataTypeNames[] = {
    u"REG_NONE", u"REG_SZ", u"REG_EXPAND_SZ", u"REG_BINARY", u"REG_DWORD", u"REG_DWORD_BIG_ENDIAN", u"REG_LINK",
    u"REG_MULTI_SZ", u"REG_RESOURCE_LIST",
};

// The columns of GetDetails: the property, the width, the text shown when
// the property is not valid, and the underline of the header.
struct cColumn {
    int index;
    size_t width;
    const TCHAR* missing;
    const TCHAR* underline;
};

const cColumn kColumns[] = {
    {cRegPropSet::PROP_OBJECT_TYPE, 12, u"XXXX", u"-----------"},
    {cRegPropSet::PROP_OWNER, 31, u"XXXXXXXXX", u"-----"},
    {cRegPropSet::PROP_WRITE_TIME, 26, u"XXXXXXX", u"---------------"},
};

// A blank, then the text left-justified in the width (a longer text is not
// cut).
void AppendColumn(TSTRING& line, const TSTRING& text, size_t width)
{
    line += u' ';
    line += text;
    if (text.size() < width)
        line.append(width - text.size(), u' ');
}

TSTRING SafeText(TSTRING text)
{
    cDisplayEncoder(cEncoder::DISPLAY).Encode(text);
    return text;
}

} // namespace

cRegPropDisplayer::cRegPropDisplayer()
{
    for (int i = cRegPropSet::PROP_DATA_TYPE; i <= cRegPropSet::PROP_SACL; ++i)
        if (i < cRegPropSet::PROP_CRC32 || i > cRegPropSet::PROP_HAVAL)
            mConverted.AddItem(i);
}

iFCOPropDisplayer* cRegPropDisplayer::Clone() const
{
    auto* copy = new cRegPropDisplayer;
    copy->Merge(this);
    return copy;
}

void cRegPropDisplayer::Merge(const iFCOPropDisplayer* other)
{
    if (other && other != this)
        mConverted |= other->GetPropsConverted();
}

TSTRING cRegPropDisplayer::PropAsString(const iFCO* fco, int index, int indent, int width)
{
    return FormatProp(fco, index, indent, width);
}

TSTRING cRegPropDisplayer::FormatProp(const iFCO* fco, int index, int indent, int width)
{
    const iFCOPropSet* set = fco ? fco->GetPropSet() : nullptr;
    const iFCOProp* prop = set ? set->GetPropAt(index) : nullptr;
    if (!prop)
        return TSTRING();
    if (prop->IsUndefined() || !mConverted.ContainsItem(index))
        return prop->AsString();

    TSTRING text;
    switch (index) {
    case cRegPropSet::PROP_DATA_TYPE: {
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
        return SafeText(u"\"" + prop->AsString() + u"\"");
    case cRegPropSet::PROP_SD_CONTROL:
        if (const auto* control = dynamic_cast<const cFCOPropInt32*>(prop))
            return cKVLocale::FormatHex(text, static_cast<uint32_t>(control->GetValue()));
        return prop->AsString();
    case cRegPropSet::PROP_OWNER:
    case cRegPropSet::PROP_GROUP:
        if (const auto* sid = dynamic_cast<const cSID*>(prop))
            return IndentLines(SafeText(sid->GetAccountName()) + u"\n(" + sid->AsString() + u")", indent, width);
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
    return index >= cRegPropSet::PROP_OWNER && index <= cRegPropSet::PROP_SACL;
}

TSTRING cRegPropDisplayer::GetDetails(const iFCO* fco)
{
    const iFCOPropSet* set = fco ? fco->GetPropSet() : nullptr;
    const cFCOPropVector valid = set ? set->GetValidVector() : cFCOPropVector();
    TSTRING line;
    for (const cColumn& c : kColumns) {
        TSTRING text = c.missing;
        if (valid.ContainsItem(c.index)) {
            if (c.index != cRegPropSet::PROP_OWNER) {
                text = FormatProp(fco, c.index, 0, static_cast<int>(c.width));
            } else {
                const iFCOProp* prop = set->GetPropAt(c.index);
                const auto* sid = dynamic_cast<const cSID*>(prop);
                if (!sid)
                    text = prop->AsString();
                else if ((text = sid->GetAccountName()).empty())
                    text = sid->AsString();
            }
        }
        AppendColumn(line, text, c.width);
    }
    return line;
}

TSTRING cRegPropDisplayer::GetDetailsHeader(int margin) const
{
    static const cRegPropSet names;
    TSTRING text;
    for (const cColumn& c : kColumns)
        AppendColumn(text, names.GetPropName(c.index), c.width);
    text += u'\n';
    if (margin > 0)
        text.append(static_cast<size_t>(margin), u' ');
    for (const cColumn& c : kColumns)
        AppendColumn(text, c.underline, c.width);
    return text;
}

void cRegPropDisplayer::InitForFCO(const iFCO* fco)
{
    const iFCOPropSet* set = fco ? fco->GetPropSet() : nullptr;
    if (!set)
        return;
    const cFCOPropVector valid = set->GetValidVector();
    for (int i = 0; i < set->GetNumProps(); ++i)
        if (valid.ContainsItem(i))
            InitForProp(fco, i);
}

void cRegPropDisplayer::Read(iSerializer* serializer, int32_t version)
{
    if (version > 1)
        throw eSerializerVersionMismatch(u"Property Displayer Read");
    cFCOPropVector converted(32);
    int32_t lazy = 0;
    converted.Read(serializer, 0);
    serializer->ReadInt32(lazy);
    mConverted = converted;
    mLazy = lazy != 0;
}

void cRegPropDisplayer::Write(iSerializer* serializer) const
{
    mConverted.Write(serializer);
    serializer->WriteInt32(mLazy ? 1 : 0);
}
