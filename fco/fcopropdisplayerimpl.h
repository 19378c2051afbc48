// The common body of the genres' property displayers: the converted vector
// and the lazy flag with their record, and the columns of a one-line summary
// and its column header.
//
// Record (serial version 1 in every genre): the converted vector's record,
// then int32 1 when lazy, else 0; a genre may write more after it. A stored
// version above 1 raises eSerializerVersionMismatch "Property Displayer
// Read".
#pragma once

#include "fco/fcopropdisplayer.h"
#include "fco/proprows.h"

#include <cstddef>
#include <memory>
#include <span>

class iFCOProp;
class iFCOPropSet;
class cSID;

class cFCOPropDisplayerImpl : public iFCOPropDisplayer {
public:
    // A column of the one-line summary: the property, the width, the text
    // shown when the property is not valid, and the underline of the header.
    struct cColumn {
        int index;
        size_t width;
        const TCHAR* missing;
        const TCHAR* underline;
    };

    const cFCOPropVector& GetPropsConverted() const override { return mConverted; }
    // FormatProp, with nothing to look up first.
    TSTRING PropAsString(const iFCO* fco, int index, int indent, int width) override;
    // Nothing to look up.
    void InitForProp(const iFCO*, int) override {}
    // InitForProp of every valid property; nothing for a null object or one
    // without a property set.
    void InitForFCO(const iFCO* fco) override;
    void SetLazy(bool lazy) override { mLazy = lazy; }
    bool GetLazy() const override { return mLazy; }

    // A stored lazy flag other than 0 counts as lazy. Nothing changes when
    // the record cannot be read.
    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;

protected:
    // Converts nothing; not lazy.
    cFCOPropDisplayerImpl() = default;

    // The properties whose rows say the genre's displayer writes their text.
    template <class PropSet>
    static cFCOPropVector ConvertedProps()
    {
        return PropsWhere(PropSet::Rows(), [](const typename PropSet::cRow& row) { return row.converted; });
    }
    // A new displayer of the genre into which this one is merged.
    template <class Derived>
    std::unique_ptr<Derived> MergedCopy() const
    {
        auto copy = std::make_unique<Derived>();
        copy->Merge(this);
        return copy;
    }
    // The object's property of the index; null without an object, a set or
    // a value object.
    static const iFCOProp* PropOf(const iFCO* fco, int index);
    // The object's valid properties; none without an object or a set.
    static cFCOPropVector ValidOf(const iFCO* fco);
    // An owner or group as a report shows it in full: the account name, a
    // line end and the SID in parentheses, indented as the text around it.
    static TSTRING AccountText(const cSID& sid, int indent, int width);
    // An owner in a summary column: its trustee name, display-safe, or the
    // value's own text when it is no SID.
    static TSTRING TrusteeText(const iFCOProp* prop);

    // A blank, then the text left-justified in the width (a longer text is
    // not cut).
    static void AppendColumn(TSTRING& line, const TSTRING& text, size_t width);
    // Each column with text(column) when its property is valid, else the
    // column's missing text (no line end).
    template <class Text>
    static TSTRING ColumnLine(std::span<const cColumn> columns, const cFCOPropVector& valid, Text&& text)
    {
        TSTRING line;
        for (const cColumn& c : columns)
            AppendColumn(line, valid.ContainsItem(c.index) ? text(c) : TSTRING(c.missing), c.width);
        return line;
    }
    // The columns' property names (of the set), a line end, margin blanks
    // and the underlines (no line end).
    static TSTRING ColumnHeader(const iFCOPropSet& names, std::span<const cColumn> columns, int margin);
    // The text with what may not be shown as it is escaped for display.
    static TSTRING DisplaySafe(TSTRING text);

    // The record's head as Read reads it, before anything is taken.
    struct cHead {
        cFCOPropVector converted{32};
        int32_t lazy = 0;
    };
    // Raises eSerializerVersionMismatch for a version above 1.
    static cHead ReadHead(iSerializer* serializer, int32_t version);

    cFCOPropVector mConverted{32};
    bool mLazy = false;
};
