// The registry genre's error classes; the registry package registers their
// texts. eRegPropCalc and eRegUtil are the bases and never raised by
// themselves.
#pragma once

#include "core/error.h"

KV_DECLARE_ERROR(eRegPropCalc, eError)
// SeSecurityPrivilege could not be enabled: posted once, non-fatal, with an
// empty message.
KV_DECLARE_ERROR(eRegPropCalcSecnamePriv, eRegPropCalc)
KV_DECLARE_ERROR(eRegUtil, eError)
// A name whose first component is none of the seven hive names; the message
// is that component.
KV_DECLARE_ERROR(eRegUtilInvalidHive, eRegUtil)
