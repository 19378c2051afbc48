// The main program's errors. The main program's package registers their
// texts (korvane/korvanepackage.h); what a thrower puts into the message is
// printed after the registered text.
#pragma once

#include "core/error.h"

// Mail: base of the errors of the three senders.
KV_DECLARE_ERROR(eMailMessageError, eError)
KV_DECLARE_ERROR(eMailSMTPWinsockDidNotStart, eMailMessageError)
KV_DECLARE_ERROR(eMailSMTPWinsockUnloadable, eMailMessageError)
KV_DECLARE_ERROR(eMailSMTPWinsockCleanup, eMailMessageError)
KV_DECLARE_ERROR(eMailSMTPIPUnresolvable, eMailMessageError)
KV_DECLARE_ERROR(eMailSMTPSocket, eMailMessageError)
KV_DECLARE_ERROR(eMailSMTPOpenConnection, eMailMessageError)
KV_DECLARE_ERROR(eMailSMTPCloseConnection, eMailMessageError)
KV_DECLARE_ERROR(eMailSMTPServer, eMailMessageError)
// No reply at all: none in the time allowed, or the connection closed first.
KV_DECLARE_ERROR(eMailSMTPNoReply, eMailMessageError)
KV_DECLARE_ERROR(eMailSMTPConnectionClosed, eMailMessageError)
KV_DECLARE_ERROR(eMailMAPINotAvailable, eMailMessageError)
KV_DECLARE_ERROR(eMailMAPIUnload, eMailMessageError)
KV_DECLARE_ERROR(eMailMAPISend, eMailMessageError)
KV_DECLARE_ERROR(eMailPipedOpen, eMailMessageError)
KV_DECLARE_ERROR(eMailPipedWrite, eMailMessageError)
KV_DECLARE_ERROR(eMailPipedCmdFailed, eMailMessageError)

// Policy update: an object that differs from the database while the policy
// is replaced; the message is the object's name.
KV_DECLARE_ERROR(ePolicyUpdate, eError)
KV_DECLARE_ERROR(ePolicyUpdateAddedFCO, ePolicyUpdate)
KV_DECLARE_ERROR(ePolicyUpdateRemovedFCO, ePolicyUpdate)
KV_DECLARE_ERROR(ePolicyUpdateChangedFCO, ePolicyUpdate)

// Database update: a report entry that does not fit the database; the
// message is the object's name.
KV_DECLARE_ERROR(eUpdateDb, eError)
KV_DECLARE_ERROR(eUpdateDbAddedFCO, eUpdateDb)
KV_DECLARE_ERROR(eUpdateDbRemovedFCO, eUpdateDb)
KV_DECLARE_ERROR(eUpdateDbChangedFCO, eUpdateDb)

// Integrity check.
KV_DECLARE_ERROR(eIC, eError)
KV_DECLARE_ERROR(eICFCONotInSpec, eIC)
KV_DECLARE_ERROR(eICFCONotInDb, eIC)
KV_DECLARE_ERROR(eICFCOCreate, eIC)
KV_DECLARE_ERROR(eICBadPol, eIC)
KV_DECLARE_ERROR(eICUnknownGenre, eIC)
KV_DECLARE_ERROR(eICBadSevVal, eIC)
KV_DECLARE_ERROR(eICInappropriateGenre, eIC)
KV_DECLARE_ERROR(eICDifferentUsers, eIC)
KV_DECLARE_ERROR(eICMismatchingParams, eIC)

// Settings and modes.
KV_DECLARE_ERROR(eKVInvalidConfigFileKey, eError)
KV_DECLARE_ERROR(eKVPassForUnencryptedDb, eError)
KV_DECLARE_ERROR(eKVHelpInvalidModeSwitch, eError)
KV_DECLARE_ERROR(eKVInitialization, eError)
KV_DECLARE_ERROR(eKVInvalidReportLevel, eError)
KV_DECLARE_ERROR(eKVInvalidReportLevelCfg, eError)
KV_DECLARE_ERROR(eKVInvalidPortNumber, eError)

// The external reporting program's errors: registered for the error table
// only; nothing in this program raises them.
KV_DECLARE_ERROR(eVelmoxError, eError)
KV_DECLARE_ERROR(eVelmoxCouldntOpenPipe, eVelmoxError)
KV_DECLARE_ERROR(eVelmoxCouldntWritePipe, eVelmoxError)
KV_DECLARE_ERROR(eVelmoxCmdFailed, eVelmoxError)
