/*
 * Turns the properties of an NTFS object into report text. FormatProp does the central work,
 * choosing a format by index for the properties in mConverted and falling back to a property's own
 * text otherwise. The summary line and its header are both built from kColumns, so a change to
 * that table affects both. The converted set starts in the constructor, grows through Merge and is
 * replaced by Read.
 */
#include "ntfs/ntfspropdisplayer.h"
#include "core/corepackage.h"
#include "core/kvlocale.h"
#include "core/textindenter.h"
#include "fco/fco.h"
#include "fco/fcoundefprop.h"
#include "ntfs/ntfspropset.h"
#include "platform/nodestructor.h"

KV_DEFINE_TYPEDSERIALIZABLE(cNTFSPropDisplayer, u"NTFSPropDisplayer", 1)

namespace {

// The columns of GetDetails.
const cFCOPropDisplayerImpl::cColumn kColumns[] = {
    {cNTFSPropSet::PROP_OWNER, 31, u"XXXXXXXXX", u"-----"},
    {cNTFSPropSet::PROP_SIZE, 12, u"XXX", u"----"},
    {cNTFSPropSet::PROP_WRITE_TIME, 26, u"XXXXXXXXXXXXXXXXX", u"----------"},
};

} // namespace

cNTFSPropDisplayer::cNTFSPropDisplayer() { mConverted = ConvertedProps<cNTFSPropSet>(); }

std::unique_ptr<iFCOPropDisplayer> cNTFSPropDisplayer::Clone() const
{
    auto copy = MergedCopy<cNTFSPropDisplayer>();
    // Merge carries over only the converted set, so the lazy flag has to be copied separately.
    copy->mLazy = mLazy;
    return copy;
}

void cNTFSPropDisplayer::Merge(const iFCOPropDisplayer* other)
{
    // This is a union: merging can add an index to the set but never remove one, and a null other
    // changes nothing.
    if (other)
        mConverted |= other->GetPropsConverted();
}

TSTRING cNTFSPropDisplayer::FormatProp(const iFCO* fco, int index, int indent, int width)
{
    const iFCOProp* prop = PropOf(fco, index);
    if (!prop)
        return TSTRING();
    // Tested before the switch, so the cases below see only defined values.
    if (prop->IsUndefined() || !mConverted.ContainsItem(index))
        return prop->AsString();
    TSTRING out;
    switch (index) {
    // In the cases that cast, a property of another type leaves the text empty.
    case cNTFSPropSet::PROP_SIZE:
        if (const auto* p = dynamic_cast<const cFCOPropUint64*>(prop))
            cKVLocale::FormatInt64(static_cast<int64_t>(p->GetValue()), out);
        return out;
    case cNTFSPropSet::PROP_MSDOS_NAME:
        return DisplaySafe(prop->AsString());
    case cNTFSPropSet::PROP_SD_SIZE:
    case cNTFSPropSet::PROP_STREAM_COUNT:
        if (const auto* p = dynamic_cast<const cFCOPropInt32*>(prop))
            cKVLocale::FormatInt(p->GetValue(), out);
        return out;
    case cNTFSPropSet::PROP_SD_CONTROL:
        // The unsigned cast passes on the bit pattern, so a stored -1 arrives as 0xFFFFFFFF.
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
            return AccountText(*p, indent, width);
        return out;
    case cNTFSPropSet::PROP_DACL:
    case cNTFSPropSet::PROP_SACL:
        return IndentLines(prop->AsString(), indent, width);
    // A converted index without a case of its own yields empty text, so extending the converted
    // set calls for a new case here.
    default:
        return out;
    }
}

TSTRING cNTFSPropDisplayer::GetDetails(const iFCO* fco)
{
    return ColumnLine(kColumns, ValidOf(fco), [&](const cColumn& c) -> TSTRING {
        // The owner skips FormatProp, whose account text is laid out by indent and width. The size
        // and time cases ignore both, so zeros do for them.
        if (c.index != cNTFSPropSet::PROP_OWNER)
            return FormatProp(fco, c.index, 0, 0);
        return TrusteeText(PropOf(fco, c.index));
    });
}

TSTRING cNTFSPropDisplayer::GetDetailsHeader(int margin) const
{
    static const tNoDestructor<cNTFSPropSet> names;
    return ColumnHeader(*names, kColumns, margin);
}

void cNTFSPropDisplayer::InitForFCO(const iFCO* fco)
{
    if (!fco)
        return;
    cFCOPropVector valid = fco->GetPropSet()->GetValidVector();
    for (int i = 0; i < cNTFSPropSet::PROP_COUNT; ++i)
        if (valid.ContainsItem(i))
            InitForProp(fco, i);
}

void cNTFSPropDisplayer::Read(iSerializer* serializer, int32_t version)
{
    const cHead head = ReadHead(serializer, version);
    // Replaces the set the constructor filled, unlike Merge, which adds to it.
    mConverted = head.converted;
    mLazy = head.lazy == 1;
}
