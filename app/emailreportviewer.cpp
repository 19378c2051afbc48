/*
 * Narrows the text report to one recipient by checking the e-mail addresses in a rule's
 * attributes.
 */
#include "app/emailreportviewer.h"

#include "fco/fcospecattr.h"

cEmailReportViewer::cEmailReportViewer(const cFCOReportHeader& header, const cFCOReport& report,
                                       const TSTRING& address)
    : cTextReportViewer(header, report), mAddress(address)
{
}

cEmailReportViewer::~cEmailReportViewer() = default;

bool cEmailReportViewer::IgnoreSpec(const cFCOSpecAttr* attr) const
{
    // Without attributes there are no recipients to match.
    if (!attr)
        return true;
    for (cFCOSpecAttrEmailIter it(*attr); !it.Done(); it.Next())
        if (it.EmailAddress() == mAddress)
            return false;
    return true;
}
