/*
 * Supplies the genre-independent half of turning an object's properties into report text: access
 * that tolerates a missing object or set, account texts, padded summary columns and the stored
 * record. PropAsString hands straight on to the genre's FormatProp, and InitForFCO drives its
 * InitForProp. Read and Write must keep one field order, the converted vector and then the lazy
 * flag.
 */
#include "fco/fcopropdisplayerimpl.h"
#include "core/coreerrors.h"
#include "core/displayencoder.h"
#include "core/serializer.h"
#include "fco/fco.h"
#include "fco/fcopropset.h"
#include "fco/sid.h"
#include "core/textindenter.h"

TSTRING cFCOPropDisplayerImpl::PropAsString(const iFCO* fco, int index, int indent, int width)
{
    return FormatProp(fco, index, indent, width);
}

const iFCOProp* cFCOPropDisplayerImpl::PropOf(const iFCO* fco, int index)
{
    const iFCOPropSet* set = fco ? fco->GetPropSet() : nullptr;
    return set ? set->GetPropAt(index) : nullptr;
}

cFCOPropVector cFCOPropDisplayerImpl::ValidOf(const iFCO* fco)
{
    const iFCOPropSet* set = fco ? fco->GetPropSet() : nullptr;
    return set ? set->GetValidVector() : cFCOPropVector();
}

TSTRING cFCOPropDisplayerImpl::AccountText(const cSID& sid, int indent, int width)
{
    // Only the account name is escaped; the line end is joined on afterwards, so the encoder never
    // sees it.
    return IndentLines(DisplaySafe(sid.GetAccountName()) + u"\n(" + sid.AsString() + u")", indent, width);
}

TSTRING cFCOPropDisplayerImpl::TrusteeText(const iFCOProp* prop)
{
    // The prop must not be null, since a failed cast falls through to its AsString.
    const auto* sid = dynamic_cast<const cSID*>(prop);
    return sid ? DisplaySafe(sid->GetTrusteeName()) : prop->AsString();
}

void cFCOPropDisplayerImpl::InitForFCO(const iFCO* fco)
{
    const iFCOPropSet* set = fco ? fco->GetPropSet() : nullptr;
    if (!set)
        return;
    const cFCOPropVector valid = set->GetValidVector();
    // Bounded by the set's own count, so a valid bit beyond it never reaches InitForProp.
    for (int i = 0; i < set->GetNumProps(); ++i)
        if (valid.ContainsItem(i))
            InitForProp(fco, i);
}

cFCOPropDisplayerImpl::cHead cFCOPropDisplayerImpl::ReadHead(iSerializer* serializer, int32_t version)
{
    if (version > 1)
        throw eSerializerVersionMismatch(u"Property Displayer Read");
    cHead head;
    head.converted.Read(serializer, 0);
    serializer->ReadInt32(head.lazy);
    return head;
}

void cFCOPropDisplayerImpl::Read(iSerializer* serializer, int32_t version)
{
    // Read into a local first: an exception here leaves both members as they were.
    const cHead head = ReadHead(serializer, version);
    mConverted = head.converted;
    mLazy = head.lazy != 0;
}

void cFCOPropDisplayerImpl::Write(iSerializer* serializer) const
{
    mConverted.Write(serializer);
    serializer->WriteInt32(mLazy ? 1 : 0);
}

void cFCOPropDisplayerImpl::AppendColumn(TSTRING& line, const TSTRING& text, size_t width)
{
    line += u' ';
    line += text;
    // Also guards the unsigned subtraction: 3 characters in a width of 10 get 7 blanks, while 12
    // characters would wrap to a huge count.
    if (text.size() < width)
        line.append(width - text.size(), u' ');
}

TSTRING cFCOPropDisplayerImpl::ColumnHeader(const iFCOPropSet& names, std::span<const cColumn> columns, int margin)
{
    TSTRING text;
    for (const cColumn& c : columns)
        AppendColumn(text, names.GetPropName(c.index), c.width);
    text += u'\n';
    // A negative margin must not reach the cast, which would make it enormous.
    if (margin > 0)
        text.append(static_cast<size_t>(margin), u' ');
    for (const cColumn& c : columns)
        AppendColumn(text, c.underline, c.width);
    return text;
}

TSTRING cFCOPropDisplayerImpl::DisplaySafe(TSTRING text)
{
    cDisplayEncoder::For(cEncoder::DISPLAY).Encode(text);
    return text;
}
