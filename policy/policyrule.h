// The pieces of a policy rule while a policy is parsed: named attributes and
// their lists, the property mask of a rule, the rule itself and the scoped
// attribute blocks that enclose rules.
#pragma once

#include "core/interpretint.h"
#include "fco/fconame.h"
#include "fco/fcopropvector.h"
#include "platform/tchar.h"

#include <list>
#include <memory>

class iParserGenreUtil;

// The values a severity attribute may take: 0 to 1000000.
class cSeverityLimits : public cInterpretInt {
public:
    int32_t GetUpperLimit() override { return 1000000; }
    int32_t GetLowerLimit() override { return 0; }
};

// The numeric values of a recurse attribute: -1 (unlimited) to 1000000.
class cRecurseDepthLimits : public cInterpretInt {
public:
    int32_t GetUpperLimit() override { return 1000000; }
    int32_t GetLowerLimit() override { return -1; }
};

// One name = value pair of an attribute list. The name is lower-cased when
// the attribute is made; the line is the parser's line at that moment and is
// quoted by the errors about the attribute.
class cPolicyAttr {
public:
    cPolicyAttr(const TSTRING& name, const TSTRING& value);

    const TSTRING& GetName() const { return mName; }
    const TSTRING& GetValue() const { return mValue; }
    void SetValue(const TSTRING& value) { mValue = value; }
    int GetLine() const { return mLine; }
    // Whether the name is the policy string of that id (exact comparison).
    bool IsNamed(int stringId) const;
    // Raises eParserUnrecognizedAttr for an unknown name, eParserBadSevVal
    // for a severity and eParserUnrecognizedAttrVal for a recurse value that
    // its limits refuse.
    void Validate() const;

private:
    TSTRING mName;
    TSTRING mValue;
    int mLine;
};

// An ordered list of attributes, at most one of each name.
class cPolicyAttrList {
public:
    // Validates the attribute; one whose name is in the list already
    // replaces that one's value (which keeps its line), others are appended.
    void Add(const cPolicyAttr& attr);
    // The attribute of that (lower-case) name, or null.
    const cPolicyAttr* Find(const TSTRING& name) const;
    const cPolicyAttr* Find(int stringId) const;
    // Takes over the other list's attributes this one lacks; for "emailto"
    // held by both, the other's addresses are added to this one's
    // (MergeEmailLists). Otherwise this list's values win.
    void MergeFrom(const cPolicyAttrList& other);

    bool IsEmpty() const { return mAttrs.empty(); }
    const std::list<cPolicyAttr>& GetAttrs() const { return mAttrs; }

private:
    cPolicyAttr* FindMutable(const TSTRING& name);
    std::list<cPolicyAttr> mAttrs;
};

// A rule's property mask under a condition (always "default"): the mask
// text as written and the property vector made from it. Copies share one
// unchangeable body, so rules made from one mask hold it once.
class cPolicySpecMask {
public:
    // Raises eParserPropChar for a letter or name the genre does not know.
    cPolicySpecMask(const TSTRING& condition, const TSTRING& maskText, const iParserGenreUtil* util);

    const TSTRING& GetCondition() const { return mBody->condition; }
    const TSTRING& GetMaskText() const { return mBody->maskText; }
    const cFCOPropVector& GetPropVector() const { return mBody->props; }

private:
    struct cBody {
        TSTRING condition;
        TSTRING maskText;
        cFCOPropVector props;
    };
    std::shared_ptr<const cBody> mBody;
};

// One rule of a section: start point (empty until its statement is
// complete), its default mask and its attributes.
class cPolicyRule {
public:
    cPolicyRule(const cPolicySpecMask& mask, const cPolicyAttrList& attrs) : mMask(mask), mAttrs(attrs) {}

    const cFCOName& GetStartPoint() const { return mStartPoint; }
    void SetStartPoint(const cFCOName& name) { mStartPoint = name; }
    const cPolicySpecMask& GetDefaultMask() const { return mMask; }
    const cPolicyAttrList& GetAttrs() const { return mAttrs; }
    cPolicyAttrList& GetAttrs() { return mAttrs; }

private:
    cFCOName mStartPoint;
    cPolicySpecMask mMask;
    cPolicyAttrList mAttrs;
};

// An open scoped attribute block: its attributes (already merged with those
// of the enclosing blocks) and the statements counted in it.
struct cPolicyScope {
    cPolicyAttrList attrs;
    int statements = 0;
};

// The n-th (from 0) of the ";"-separated items of a list text, trimmed of
// blanks and tabs; false when the list has fewer items. An empty text is one
// empty item.
bool GetListItem(const TSTRING& list, TSTRING& item, int n);
// Appends ";" and each item of other that the list does not hold yet (exact
// comparison after trimming), in order.
void MergeEmailLists(TSTRING& list, const TSTRING& other);
