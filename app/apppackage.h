// The application library's package: it brings up the packages the library
// stands on, registers the library's error texts and holds the application
// string table (ids 0 to 122) that every console program prints from.
#pragma once

#include "core/stringtable.h"

// Ids of the application string table.
enum : int {
    // Settings a mode requires, and passphrases.
    STR_ERR_NO_LOCAL_KEY = 0,        // "No local key specified."
    STR_ERR_NO_SITE_KEY = 1,         // "No site key specified."
    STR_ERR_NO_POLICY_FILE = 2,      // "No policy file specified."
    STR_ERR_NO_DB_FILE = 3,          // "No database file specified."
    STR_ERR_NO_REPORT_FILE = 4,      // "No report file specified."
    STR_ERR_NO_EDITOR = 5,           // "No text editor specified in configuration file, ..."
    STR_GENERATING_DB = 6,           // "Generating the database...\n"
    STR_ERR_WRONG_PASSPHRASE_LOCAL = 7, // "Incorrect local passphrase."
    STR_ERR_WRONG_PASSPHRASE_SITE = 8,  // "Incorrect site passphrase."
    // Program entry and mode selection.
    STR_DEF_CFG_FILENAME = 9,        // "kv.cfg"
    STR_NT_ONLY = 10,                // "Korvane(R) runs only on Windows NT."
    STR_GET_HELP = 11,               // "Use --help to get help."
    STR_VERSION_LONG = 12,           // the banner: id 122, " for Windows NT 4.0", a blank line, id 121
    STR_APP_NEWLINE = 13,                // "\n"
    STR_ERR_CONFIG_FILE_READ = 14,   // "Configuration file could not be read."
    STR_ERR_NO_MODE = 15,            // "No mode specified."
    STR_UNKNOWN_MODE_SPECIFIED = 16, // "Unknown mode specified: "
    STR_ERR_BAD_MODE_SWITCH = 17,    // "Unrecognized mode: "
    // Progress and results.
    STR_PARSING_POLICY = 18,         // "Parsing policy file: "
    STR_ERR_REPORT_READ = 19,        // "Report file could not be read."
    STR_REPORT_NOT_ENCRYPTED = 20,   // "Note: Report is not encrypted.\n"
    STR_ERR_DB_READ = 21,            // "Database file could not be read."
    STR_CFG_LINE_NUMBER = 22,            // "Line number "
    STR_INIT_SUCCESS = 23,           // "The database was successfully generated.\n"
    STR_ERR_EVENTLOG_FULL = 24,      // "Unable to add event to Event Log.  The Event Log may be full."
    STR_ERR_SYSLOG = 25,             // "Unable to add event to Syslog."
    STR_ENTER_LOCAL_PASSPHRASE = 26, // "Please enter your local passphrase: "
    STR_ENTER_SITE_PASSPHRASE = 27,  // "Please enter your site passphrase: "
    STR_ENTER_PASSPHRASE = 28,       // "Please enter passphrase: "
    STR_DB_NOT_UPDATED = 29,         // "The database was not updated. "
    STR_IGNORE_PROPS = 30,           // "Ignoring properties: "
    STR_NOT_IMPLEMENTED = 31,        // "Feature not implemented yet: "
    STR_REPORT_EMPTY = 32,           // "The report contains no new data, ..."
    STR_FILE_WRITTEN = 33,           // "File written: "
    STR_OPEN_FILE = 34,              // "Opening file: "
    STR_FILE_ENCRYPTED = 35,         // "This file is encrypted.\n"
    STR_OPEN_KEYFILE = 36,           // "Opening key file: "
    STR_OPEN_CONFIG_FILE = 37,       // "Opening configuration file: "
    STR_OPEN_DB_FILE = 38,           // "Opening database file: "
    STR_OPEN_REPORT_FILE = 39,       // "Opening report file: "
    STR_OPEN_POLICY_FILE = 40,       // "Opening policy file: "
    STR_WRITE_POLICY_FILE = 41,      // "Wrote policy file: "
    STR_WRITE_DB_FILE = 42,          // "Wrote database file: "
    STR_WRITE_REPORT_FILE = 43,      // "Wrote report file: "
    STR_WRITE_CONFIG_FILE = 44,      // "Wrote configuration file: "
    // Text report headings and labels, 45 to 94.
    STR_REPORT_TITLE = 45,
    STR_R_GENERATED_BY = 46,
    STR_R_CREATED_ON = 47,
    STR_DB_GENERATED_ON = 48,
    STR_DB_LAST_UPDATE = 49,
    STR_REPORT_SUMMARY = 50,
    STR_HOST_NAME = 51,
    STR_HOST_IP = 52,
    STR_HOST_ID = 53,
    STR_POLICY_FILE_USED = 54,
    STR_CONFIG_FILE_USED = 55,
    STR_DB_FILE_USED = 56,
    STR_CMD_LINE_USED = 57,
    STR_SEVERITY_LEVEL = 58,
    STR_RULE_NAME = 59,
    STR_RULES_USED = 60,
    STR_TOTAL_NUM_RULES = 61,
    STR_START_POINT = 62,
    STR_TOTAL_VIOLATIONS = 63,
    STR_OBJECTS_SCANNED = 64,
    STR_SECTION = 65,
    STR_ATTR = 66,
    STR_OBSERVED = 67,
    STR_EXPECTED = 68,
    STR_DB_UPDATE = 69,
    STR_RULE_SUMMARY = 70,
    STR_OBJECT_SUMMARY = 71,
    STR_OBJECT_DETAIL = 72,
    STR_ADDED = 73,
    STR_REMOVED = 74,
    STR_CHANGED = 75,
    STR_ADDED_FILES = 76,
    STR_REMOVED_FILES = 77,
    STR_CHANGED_FILES = 78,
    STR_TOTAL_NUM_ADDED_FILES = 79,
    STR_TOTAL_NUM_REMOVED_FILES = 80,
    STR_TOTAL_NUM_CHANGED_FILES = 81,
    STR_OBJECT_NAME = 82,
    STR_ADDED_FILE_NAME = 83,
    STR_REMOVED_FILE_NAME = 84,
    STR_CHANGED_FILE_NAME = 85,
    STR_ERROR_REPORT = 86,
    STR_REPORT_NO_ERRORS = 87,
    STR_NO_VIOLATIONS_IN_SECTION = 88,
    STR_UPDATE_BALLOT_INSTRUCTIONS = 89,
    STR_UPDATE_ALL_FOR_RULE = 90,
    STR_END_OF_REPORT = 91,
    STR_NONE = 92,
    STR_NEVER = 93,
    STR_OBJECTS = 94,
    // Report summary line, 95 to 100.
    STR_KVREPORT = 95,
    STR_SUMMARY_VIOLATIONS = 96,
    STR_SUMMARY_SEVERITY = 97,
    STR_SUMMARY_ADDED = 98,
    STR_SUMMARY_REMOVED = 99,
    STR_SUMMARY_CHANGED = 100,
    // Database printout, 101 to 106.
    STR_DB_PRINT_TITLE = 101,
    STR_DB_GENERATED_BY = 102,
    STR_TOTAL_NUM_FILES = 103,
    STR_END_OF_DB = 104,
    STR_DB_SUMMARY = 105,
    STR_VALUE = 106,
    // Utilities, object selection and files.
    STR_UNKNOWN_IP = 107,            // "Unknown IP"
    STR_NOT_FULL_PATH = 108,         // "Object name is not fully qualified; skipping."
    STR_OBJ_NOT_IN_DB = 109,         // "Object not found in the database."
    STR_SECTION_NOT_IN_DB = 110,     // "Section not found in database."
    STR_CFG_KEY_MISMATCH_1 = 111,    // "The config file \""
    STR_CFG_KEY_MISMATCH_2 = 112,    // "\" is not encrypted with the current keyfile \""
    STR_CFG_KEY_MISMATCH_3 = 113,    // "\"."
    STR_CFG_UNENCRYPTED = 114,       // "Config file is unencrypted."
    STR_POL_UNENCRYPTED = 115,       // "Policy file is unencrypted."
    STR_BACKUP_FAILED_TEXT = 116,    // "File Backup Failed."
    STR_BACKUP_ERROR_TEXT = 117,     // "Error backing up \""
    STR_BACKUP_TO_TEXT = 118,        // "\" to \""
    STR_BACKUP_END_TEXT = 119,       // "\"."
    STR_MEMORY_MAPPED_FILENAME = 120, // "Memory Mapped File"
    // Product.
    STR_COPYRIGHT = 121,
    STR_VERSION = 122,               // "Korvane(R) 2.2.1.106"
};

class cAppLibPackage : public tPackage<cAppLibPackage> {
    friend class tPackage<cAppLibPackage>;

public:
    // Registers the texts of the library's error classes in table order; an
    // ID already registered keeps its first text.
    static void RegisterErrors();
    // Inserts the 123 texts of the string table.
    void LoadStrings();

private:
    // Brings up, in this order, the core, hierarchical-database, crypto,
    // object-model, file-utility, NTFS, registry and file-system packages,
    // then registers the errors.
    cAppLibPackage();
};

// A copy of an application text; empty for an id the table does not hold.
inline TSTRING AppString(int id) { return cAppLibPackage::GetInstance().GetString(id); }
