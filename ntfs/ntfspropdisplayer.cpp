#include "ntfs/ntfspropdisplayer.h"
#include "core/corepackage.h"
#include "core/displayencoder.h"
#include "core/kvlocale.h"
#include "core/serializer.h"
#include "core/textindenter.h"
#include "fco/fco.h"
#include "fco/fcoundefprop.h"
#include "ntfs/ntfspropset.h"

KV_DEFINE_TYPEDSERIALIZABLE(cNTFSPropDisplayer, u"NTFSPropDisplayer", 1)

namespace {

const int kConverted[] = {9, 10, 11, 12, 17, 22, 23, 24, 25, 26, 27, 28};

TSTRING Safe(TSTRING text)
{
    cDisplayEncoder(cEncoder::DISPLAY).Encode(text);
    return text;
}

// The text left-justified in a column of the width, after one blank.
void Column(TSTRING& line, const TSTRING& text, size_t width)
{
    line += u' ';
    line += text;
    if (text.size() < width)
        line.append(width - text.size(), u' ');
}

// The trustee's name as a report shows it: the account name, or the SID's
// own text when the name is not known.
TSTRING TrusteeName(const cSID& sid)
{
    TSTRING name = sid.GetAccountName();
    return name.empty() || name == CoreString(STR_UNKNOWN) ? sid.AsString() : name;
}

} // namespace

cNTFSPropDisplayer::cNTFSPropDisplayer() : mConverted(32)
{
    for (int i : kConverted)
        mConverted.AddItem(i);
}

iFCOPropDisplayer* cNTFSPropDisplayer::Clone() const
{
    auto* copy = new cNTFSPropDisplayer;
    copy->Merge(this);
    copy->mLazy = mLazy;
    return copy;
}

void cNTFSPropDisplayer::Merge(const iFCOPropDisplayer* other)
{
    if (other)
        mConverted |= other->GetPropsConverted();
}

TSTRING cNTFSPropDisplayer::PropAsString(const iFCO* fco, int index, int indent, int width)
{
    return FormatProp(fco, index, indent, width);
}

TSTRING cNTFSPropDisplayer::FormatProp(const iFCO* fco, int index, int indent, int width)
{
    const iFCOProp* prop = fco->GetPropSet()->GetPropAt(index);
    if (!prop)
        return TSTRING();
    if (prop->IsUndefined() || !mConverted.ContainsItem(index))
        return prop->AsString();
    TSTRING out;
    switch (index) {
    case cNTFSPropSet::PROP_SIZE:
        if (const auto* p = dynamic_cast<const cFCOPropUint64*>(prop))
            cKVLocale::FormatInt64(static_cast<int64_t>(p->GetValue()), out);
        return out;
    case cNTFSPropSet::PROP_MSDOS_NAME:
        return Safe(prop->AsString());
    case cNTFSPropSet::PROP_SD_SIZE:
    case cNTFSPropSet::PROP_STREAM_COUNT:
        if (const auto* p = dynamic_cast<const cFCOPropInt32*>(prop))
            cKVLocale::FormatInt(p->GetValue(), out);
        return out;
    case cNTFSPropSet::PROP_SD_CONTROL:
        if (const auto* p = dynamic_cast<const cFCOPropInt32*>(prop))
            cKVLocale::FormatHex(out, static_cast<uint32_t>(p->GetValue()));
        return out;
    case cNTFSPropSet::PROP_ACCESS_TIME:
    case cNTFSPropSet::PROP_WRITE_TIME:
    case cNTFSPropSet::PROP_CREATE_TIME:
        if (const auto* p = dynamic_cast<const cFCOPropInt64*>(prop))
            cKVLocale::FormatDateTime(p->GetValue(), out);
        return out;
    case cNTFSPropSet::PROP_OWNER:
    case cNTFSPropSet::PROP_GROUP:
        if (const auto* p = dynamic_cast<const cSID*>(prop))
            return IndentLines(Safe(p->GetAccountName()) + u"\n(" + p->AsString() + u")", indent, width);
        return out;
    case cNTFSPropSet::PROP_DACL:
    case cNTFSPropSet::PROP_SACL:
        return IndentLines(prop->AsString(), indent, width);
    default:
        return out;
    }
}

TSTRING cNTFSPropDisplayer::GetDetails(const iFCO* fco)
{
    const iFCOPropSet* set = fco->GetPropSet();
    cFCOPropVector valid = set->GetValidVector();
    TSTRING line;
    TSTRING owner = u"XXXXXXXXX";
    if (valid.ContainsItem(cNTFSPropSet::PROP_OWNER)) {
        const iFCOProp* prop = set->GetPropAt(cNTFSPropSet::PROP_OWNER);
        const auto* sid = dynamic_cast<const cSID*>(prop);
        owner = sid ? Safe(TrusteeName(*sid)) : prop->AsString();
    }
    Column(line, owner, 31);
    Column(line, valid.ContainsItem(cNTFSPropSet::PROP_SIZE) ? FormatProp(fco, cNTFSPropSet::PROP_SIZE, 0, 0) : u"XXX",
           12);
    Column(line,
           valid.ContainsItem(cNTFSPropSet::PROP_WRITE_TIME) ? FormatProp(fco, cNTFSPropSet::PROP_WRITE_TIME, 0, 0)
                                                              : u"XXXXXXXXXXXXXXXXX",
           26);
    return line;
}

TSTRING cNTFSPropDisplayer::GetDetailsHeader(int margin) const
{
    static const cNTFSPropSet* names = new cNTFSPropSet;
    TSTRING text;
    Column(text, names->GetPropName(cNTFSPropSet::PROP_OWNER), 31);
    Column(text, names->GetPropName(cNTFSPropSet::PROP_SIZE), 12);
    Column(text, names->GetPropName(cNTFSPropSet::PROP_WRITE_TIME), 26);
    text += u'\n';
    text.append(static_cast<size_t>(margin > 0 ? margin : 0), u' ');
    Column(text, u"-----", 31);
    Column(text, u"----", 12);
    Column(text, u"----------", 26);
    return text;
}

void cNTFSPropDisplayer::InitForFCO(const iFCO* fco)
{
    cFCOPropVector valid = fco->GetPropSet()->GetValidVector();
    for (int i = 0; i < cNTFSPropSet::PROP_COUNT; ++i)
        if (valid.ContainsItem(i))
            InitForProp(fco, i);
}

void cNTFSPropDisplayer::Read(iSerializer* serializer, int32_t version)
{
    if (version > 1)
        throw eSerializerVersionMismatch(u"Property Displayer Read");
    cFCOPropVector converted(32);
    converted.Read(serializer);
    int32_t lazy;
    serializer->ReadInt32(lazy);
    mConverted = converted;
    mLazy = lazy == 1;
}

void cNTFSPropDisplayer::Write(iSerializer* serializer) const
{
    mConverted.Write(serializer);
    serializer->WriteInt32(mLazy ? 1 : 0);
}
