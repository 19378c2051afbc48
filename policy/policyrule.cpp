/*
 * Does the attribute, mask and address-list work behind a policy rule. An attribute's name is
 * lower-cased when it is made, so name tests and lookups compare exactly. Add validates an
 * attribute before it enters a list, while MergeFrom copies from another list without checking
 * again. Two emailto values are joined by MergeEmailLists, which walks both texts through
 * GetListItem.
 */
#include "policy/policyrule.h"
#include "fco/casefold.h"
#include "policy/parsererrors.h"
#include "policy/parserhelper.h"
#include "policy/parserpackage.h"

// ---------------------------------------------------------------------------
// Attributes

cPolicyAttr::cPolicyAttr(const TSTRING& name, const TSTRING& value)
    : mName(FoldCase(name)), mValue(value), mLine(cParserHelper::GetLineNumber())
{
}

bool cPolicyAttr::IsNamed(int stringId) const { return mName == ParserString(stringId); }

void cPolicyAttr::Validate() const
{
    if (IsNamed(STR_PARSER_RULENAME) || IsNamed(STR_PARSER_EMAILTO))
        return;
    if (IsNamed(STR_PARSER_SEVERITY)) {
        cSeverityLimits limits;
        int32_t value = 0;
        if (!limits.ParseInt(mValue, &value))
            throw eParserBadSevVal(mValue, mLine);
        return;
    }
    if (IsNamed(STR_PARSER_RECURSE)) {
        // Only this copy is folded: the stored value keeps the spelling of the policy, so a later
        // reader must allow for either case.
        const TSTRING value = FoldCase(mValue);
        if (value == ParserString(STR_PARSER_TRUE) || value == ParserString(STR_PARSER_FALSE))
            return;
        cRecurseDepthLimits limits;
        int32_t depth = 0;
        if (!limits.ParseInt(mValue, &depth))
            throw eParserUnrecognizedAttrVal(mValue, mLine);
        return;
    }
    throw eParserUnrecognizedAttr(mName, mLine);
}

void cPolicyAttrList::Add(const cPolicyAttr& attr)
{
    // Validation comes before the lookup, so a refused value throws and leaves the list as it was.
    attr.Validate();
    if (cPolicyAttr* existing = FindMutable(attr.GetName()))
        existing->SetValue(attr.GetValue());
    else
        mAttrs.push_back(attr);
}

cPolicyAttr* cPolicyAttrList::FindMutable(const TSTRING& name)
{
    for (cPolicyAttr& attr : mAttrs)
        if (attr.GetName() == name)
            return &attr;
    return nullptr;
}

const cPolicyAttr* cPolicyAttrList::Find(const TSTRING& name) const
{
    return const_cast<cPolicyAttrList*>(this)->FindMutable(name);
}

const cPolicyAttr* cPolicyAttrList::Find(int stringId) const { return Find(ParserString(stringId)); }

// If this list has severity 50 and the other has severity 10 and recurse false, the result is
// severity 50 and recurse false. A copied attribute brings its own line along.
void cPolicyAttrList::MergeFrom(const cPolicyAttrList& other)
{
    const TSTRING emailto = ParserString(STR_PARSER_EMAILTO);
    for (const cPolicyAttr& attr : other.mAttrs) {
        cPolicyAttr* mine = FindMutable(attr.GetName());
        if (!mine) {
            mAttrs.push_back(attr);
        } else if (attr.GetName() == emailto) {
            TSTRING merged = mine->GetValue();
            MergeEmailLists(merged, attr.GetValue());
            mine->SetValue(merged);
        }
    }
}

// ---------------------------------------------------------------------------
// Masks

cPolicySpecMask::cPolicySpecMask(const TSTRING& condition, const TSTRING& maskText, const iParserGenreUtil* util)
{
    // The body is filled while it is still writable and only then stored as shared constant data.
    auto body = std::make_shared<cBody>(cBody{condition, maskText, cFCOPropVector(32)});
    cParserHelper::CreatePropVector(maskText, body->props, util);
    mBody = std::move(body);
}

// ---------------------------------------------------------------------------
// Lists of addresses

namespace {

TSTRING Trimmed(TSTRINGVIEW text)
{
    const size_t first = text.find_first_not_of(u" \t");
    if (first == TSTRINGVIEW::npos)
        return TSTRING();
    const size_t last = text.find_last_not_of(u" \t");
    return TSTRING(text.substr(first, last - first + 1));
}

} // namespace

bool GetListItem(const TSTRING& list, TSTRING& item, int n)
{
    if (n < 0)
        return false;
    size_t begin = 0;
    for (int i = 0; i < n; ++i) {
        const size_t separator = list.find(u';', begin);
        if (separator == TSTRING::npos)
            return false;
        begin = separator + 1;
    }
    // For "a; b" and n = 1, begin is 2 and no further separator is found, so the rest is taken and
    // trimmed to "b". A list ending in ";" has an empty last item.
    const size_t end = list.find(u';', begin);
    item = Trimmed(TSTRINGVIEW(list).substr(begin, end == TSTRING::npos ? TSTRING::npos : end - begin));
    return true;
}

void MergeEmailLists(TSTRING& list, const TSTRING& other)
{
    TSTRING item;
    // The list is read afresh for each item, including those just appended, so "a" merged with "b;
    // b" becomes "a;b".
    for (int i = 0; GetListItem(other, item, i); ++i) {
        bool present = false;
        TSTRING mine;
        for (int k = 0; !present && GetListItem(list, mine, k); ++k)
            present = mine == item;
        if (!present) {
            list += u';';
            list += item;
        }
    }
}
