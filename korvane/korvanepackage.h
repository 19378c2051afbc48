// The main program's package: it brings up every package the program
// depends on, registers the program's error texts and owns its string table
// (ids 0 to 102, which every part of the program prints by id).
#pragma once

#include "core/stringtable.h"

// Ids of the main program's string table.
enum : int {
    STR_KV_PROGRAM = 0, // "korvane: File integrity assessment application.\n"
    STR_KV_USAGE_DBINIT = 1,
    STR_KV_USAGE_CHECK = 2,
    STR_KV_USAGE_UPDATE = 3,
    STR_KV_USAGE_POLUPDATE = 4,
    STR_KV_USAGE_TEST = 5,
    STR_KV_USAGE_GENERAL = 6,
    STR_KV_INTEGRITY_CHECK = 7,
    STR_KV_IC_COMPLETE = 8,
    STR_KV_IC_OBJECTS_ON_CMDLINE = 9,
    STR_KV_CHECKING_RULES_NAMED = 10,
    STR_KV_CHECKING_SECTION_ONLY = 11, // "Checking section %s only.\n"
    STR_KV_CHECKING_SEVERITY = 12,
    STR_KV_IGNORING_RULE = 13, // "Ignoring rule %s (severity %d)\n"
    STR_KV_WARN_SEVERITY_NUMBER_IGNORED = 14,
    STR_KV_WARN_SEVERITY_NAME_IGNORED = 15,
    STR_KV_WARN_RULE_NAME_IGNORED = 16,
    STR_KV_WARN_SECTION_IGNORED = 17,
    STR_KV_NOTHING_TO_REPORT = 18,
    STR_KV_NO_EMAIL_RECIPIENTS = 19,
    STR_KV_PU_PROCESSING_SECTION = 20, // "... Processing section %s.\n"
    STR_KV_PU_STEP1 = 21,
    STR_KV_PU_STEP2 = 22,
    STR_KV_PU_STEP3 = 23,
    STR_KV_PU_ADDING_SECTION = 24, // "... Adding section %s.\n"
    STR_KV_CONFLICTING_PROPS = 25,
    STR_KV_PROCESSING_GENRE = 26, // "*** Processing %s ***\n"
    STR_KV_SUMMARY_ALERT = 27,
    STR_KV_SUMMARY_CLOSE = 28,
    STR_KV_SUMMARY_VIOLATIONS = 29,
    STR_KV_SUMMARY_MAX_SEVERITY = 30,
    STR_KV_SUMMARY_RULE_VIOLATED = 31,
    STR_KV_SUMMARY_FILE = 32,
    STR_KV_SUMMARY_SEVERITY = 33,
    STR_KV_MAPI_AMBIGUOUS_RECIPIENT = 34,
    STR_KV_MAPI_ATTACHMENT_NOT_FOUND = 35,
    STR_KV_MAPI_ATTACHMENT_OPEN_FAILURE = 36,
    STR_KV_MAPI_BAD_RECIPTYPE = 37,
    STR_KV_MAPI_FAILURE = 38,
    STR_KV_MAPI_INSUFFICIENT_MEMORY = 39,
    STR_KV_MAPI_INVALID_RECIPS = 40,
    STR_KV_MAPI_LOGIN_FAILURE = 41,
    STR_KV_MAPI_TEXT_TOO_LARGE = 42,
    STR_KV_MAPI_TOO_MANY_FILES = 43,
    STR_KV_MAPI_TOO_MANY_RECIPIENTS = 44,
    STR_KV_MAPI_UNKNOWN_RECIPIENT = 45,
    STR_KV_MAPI_USER_ABORT = 46,
    STR_KV_MAPI_UNRECOGNIZED = 47,
    STR_KV_MAPI_UNRECOGNIZED_END = 48,
    STR_KV_SMTP_SERVER = 49,
    STR_KV_SMTP_ERROR_NUMBER = 50,
    STR_KV_SMTP_COMMAND = 51,
    STR_KV_ERR_EMAIL_WITH_OBJECTS = 52,
    STR_KV_ERR_NO_MAIL_METHOD = 53,
    STR_KV_ERR_INVALID_MAIL_METHOD = 54,
    STR_KV_ERR_MAPI_UNSUPPORTED = 55,
    STR_KV_ERR_NO_MAIL_PROGRAM = 56,
    STR_KV_ERR_NO_TEST_MODE = 57,
    STR_KV_GENERATING_DB = 58,
    STR_KV_INIT_SUCCESS = 59,
    STR_KV_CREATED_BY = 60,
    STR_KV_CURRENT_USER = 61,
    STR_KV_NO_RULES_IN_SECTION = 62, // "No rules to check for section %s.\n"
    STR_KV_INVALID_PARAMETER = 63,
    STR_KV_INTERACTIVE_UPDATE_FAILED = 64,
    STR_KV_REPORT_EMPTY = 65,
    STR_KV_DB_NOT_UPDATED = 66,
    STR_KV_POLUPDATE_NOT_ALTERED = 67,
    STR_KV_IGNORING_PROPS = 68,
    STR_KV_ERR_MODE_DOES_NOT_EXIST = 69,
    STR_KV_NAME = 70,
    STR_KV_ELOG_INIT = 71,
    STR_KV_ELOG_IC = 72,
    STR_KV_ELOG_UPDATE = 73,
    STR_KV_ELOG_POLUPDATE = 74,
    STR_KV_ELOG_INIT_FAILED = 75,
    STR_KV_ELOG_IC_FAILED = 76,
    STR_KV_ELOG_UPDATE_FAILED = 77,
    STR_KV_ELOG_POLUPDATE_FAILED = 78,
    STR_KV_TEST_EMAIL_TO = 79,
    STR_KV_TEST_EMAIL_SUBJECT = 80,
    STR_KV_TEST_EMAIL_BODY = 81,
    STR_KV_EMAIL_SUBJECT_START = 82,
    STR_KV_EMAIL_SUBJECT_SEVERITY = 83,
    STR_KV_EMAIL_SUBJECT_END = 84,
    STR_KV_EMAIL_REPORT_TO = 85,
    STR_KV_EMAIL_FROM = 86,
    STR_KV_EMAIL_BEGIN = 87,
    STR_KV_EMAIL_NO_VIOLATION_RULES = 88,
    STR_KV_EMAIL_NO_RECIPIENTS = 89,
    STR_KV_EMAIL_NO_VIOLATIONS_TO = 90,
    STR_KV_EMAIL_NO_VIOLATIONS_SUBJECT = 91,
    STR_KV_EMAIL_FAILED = 92,
    STR_KV_EMAIL_TEST_FAILED = 93,
    STR_KV_VELMOX_VERBOSITY = 94,
    STR_KV_VELMOX_VERBOSITY_WITHOUT = 95,
    STR_KV_PROCESSING = 96,
    STR_KV_CHECKING = 97,
    STR_KV_CHECKING_RULE = 98,
    STR_KV_DBUPDATE_MODIFYING = 99,
    STR_KV_DBUPDATE_ADDING = 100,
    STR_KV_DBUPDATE_REMOVING = 101,
    STR_KV_GENERATING_INFO_FOR = 102,
};

class cKorvanePackage : public tPackage<cKorvanePackage> {
    friend class tPackage<cKorvanePackage>;

public:
    // Registers the main program's 44 error texts in their fixed order, then
    // the two of an SMTP server that gave no reply.
    static void RegisterErrors();
    void LoadStrings();

private:
    // Brings up the core, database, crypto, policy, application, object
    // model, genre and file-utility packages, in that order, then registers
    // the errors.
    cKorvanePackage();
};

// Shorthand for a text of the main program's table.
inline TSTRING KorvaneString(int id) { return cKorvanePackage::GetInstance().GetString(id); }
