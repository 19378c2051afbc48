// The text report narrowed to one mail recipient: only the rules whose
// attributes name the recipient are reported (Rule Summary, Object Detail
// and the violation count), there is no Object Summary and no update form.
// The summary line, the level-1 object list and the Error Report still
// cover the whole report.
#pragma once

#include "app/textreportviewer.h"

class cEmailReportViewer : public cTextReportViewer {
public:
    // The header and the report as for cTextReportViewer; the address is
    // copied.
    cEmailReportViewer(const cFCOReportHeader& header, const cFCOReport& report, const TSTRING& address);
    ~cEmailReportViewer() override;

    // True unless the rule's e-mail recipients hold an address equal to the
    // recipient's, unit for unit (upper and lower case differ). A rule
    // without recipients is left out.
    bool IgnoreSpec(const cFCOSpecAttr* attr) const override;
    bool WantsObjectSummary() const override { return false; }
    bool CanUpdate() const override { return false; }

    const TSTRING& GetAddress() const { return mAddress; }

private:
    TSTRING mAddress;
};
