// The application library's error classes. Each answers the CRC-32 of its
// own class name as its ID; the application package registers one text for
// each (cAppLibPackage::RegisterErrors).
#pragma once

#include "core/error.h"

// Base of the mode and selection errors; it has no text of its own.
KV_DECLARE_ERROR(eKV, eError)
KV_DECLARE_ERROR(eKVDbNotEncrypted, eKV)
KV_DECLARE_ERROR(eKVDbDoesntHaveGenre, eKV)
KV_DECLARE_ERROR(eKVDbHasNoGenres, eKV)
KV_DECLARE_ERROR(eKVBadPropsToIgnore, eKV)
KV_DECLARE_ERROR(eKVUnknownSectionName, eKV)
KV_DECLARE_ERROR(eKVBadSeverityName, eKV)
KV_DECLARE_ERROR(eKVCfgUnencrypted, eKV)
KV_DECLARE_ERROR(eKVPolUnencrypted, eKV)
KV_DECLARE_ERROR(eKVSyslog, eKV)

// The configuration text's errors (app/configfile.h); their messages name
// the variable or value and the line.
KV_DECLARE_ERROR(eConfigFile, eError)
KV_DECLARE_ERROR(eConfigFileNoEq, eConfigFile)
KV_DECLARE_ERROR(eConfigFileNoKey, eConfigFile)
KV_DECLARE_ERROR(eConfigFileAssignToPredefVar, eConfigFile)
KV_DECLARE_ERROR(eConfigFileUseUndefVar, eConfigFile)
KV_DECLARE_ERROR(eConfigFileMissReqKey, eConfigFile)
KV_DECLARE_ERROR(eConfigFileEmptyVariable, eConfigFile)
KV_DECLARE_ERROR(eConfigFileMissingRightParen, eConfigFile)

// The utilities' errors (app/kvutil.h).
KV_DECLARE_ERROR(eKVUtil, eError)
KV_DECLARE_ERROR(eKVUtilNotFullPath, eKVUtil)
KV_DECLARE_ERROR(eKVUtilCfgKeyMismatch, eKVUtil)
KV_DECLARE_ERROR(eKVUtilCorruptedFile, eKVUtil)
KV_DECLARE_ERROR(eKVUtilBadPassLocal, eKVUtil)
KV_DECLARE_ERROR(eKVUtilBadPassSite, eKVUtil)
KV_DECLARE_ERROR(eKVUtilEchoModeSet, eKVUtil)
KV_DECLARE_ERROR(eKVUtilPolUnencrypted, eKVUtil)
KV_DECLARE_ERROR(eKVUtilObjNotInDb, eKVUtil)
// An object list holding an empty word (not in the table of texts the
// package registers first; see cAppLibPackage).
KV_DECLARE_ERROR(eKVUtilEmptyObjectName, eKVUtil)
// A data file another run holds locked past the wait (app/datafilelock.h);
// the message is the file's path.
KV_DECLARE_ERROR(eKVUtilFileBusy, eKVUtil)

// The text report viewer's errors.
KV_DECLARE_ERROR(eTextReportViewer, eError)
KV_DECLARE_ERROR(eTextReportViewerFileOpen, eTextReportViewer)
KV_DECLARE_ERROR(eTextReportViewerEditorLaunch, eTextReportViewer)
KV_DECLARE_ERROR(eTextReportViewerReportCorrupt, eTextReportViewer)

// The file manipulator's errors (app/filemanip.h): the message is the file's
// path, the file-name field stays empty.
KV_DECLARE_FILE_ERROR(eFileManip, eFileError)
KV_DECLARE_FILE_ERROR(eFileManipInvalidFile, eFileManip)
KV_DECLARE_FILE_ERROR(eFileManipFileRead, eFileManip)
KV_DECLARE_FILE_ERROR(eFileManipHeaderNotFound, eFileManip)
KV_DECLARE_FILE_ERROR(eFileManipFileNotFound, eFileManip)
KV_DECLARE_FILE_ERROR(eFileManipNotEncrypted, eFileManip)
KV_DECLARE_FILE_ERROR(eFileManipMissingKey, eFileManip)
KV_DECLARE_FILE_ERROR(eFileManipNotWritable, eFileManip)
KV_DECLARE_FILE_ERROR(eFileManipUnrecognizedFileType, eFileManip)

// The database file's errors (app/fcodatabasefile.h).
KV_DECLARE_ERROR(eFCODbFile, eError)
KV_DECLARE_ERROR(eFCODbFileTooBig, eFCODbFile)
