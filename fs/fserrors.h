// The file-system genre's error classes; the FS package registers their
// texts.
#pragma once

#include "core/error.h"

KV_DECLARE_ERROR(eFSPropCalc, eError)
KV_DECLARE_ERROR(eFSDataSourceIter, eError)
// A directory whose entries could not be read. Message: the directory's
// display name and, on a second line, the system's text for the failure.
KV_DECLARE_ERROR(eFSDataSourceIterReadDir, eFSDataSourceIter)
