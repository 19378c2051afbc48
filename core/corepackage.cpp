/*
 * Holds the core library's two text tables and hands them to the registries that serve them.
 * Creating the package registers the error texts first, then sets the process locale and creates
 * the code converter, so later narrow-text conversions run in the system's locale instead of the
 * classic one. The shared strings go in through a separate method, and the serialisable types
 * through a free function that the constructor does not call. The tables are constant, and their
 * sizes are checked at compile time.
 */
#include "core/corepackage.h"
#include "core/codeconvert.h"
#include "core/coreerrors.h"
#include "core/errortable.h"
#include "core/errorqueue.h"
#include "core/kvlocale.h"
#include "core/serializablestring.h"
#include "core/serializerimpl.h"

namespace {

// Each row carries its id explicitly, and the rows follow the order of the enum, 0 to 21.
// STR_FILENAME and STR_ERR_FILENAME hold the same text under two ids, so one can be reworded
// without touching the other. String 0 repeats the catalogue text of eArchiveCrypto, but it serves
// another purpose: that class appends it to its message text, so a change of wording has to be
// made in both tables to keep them alike.
const cStringTable::cRow kCoreStrings[] = {
    {STR_ERR_ARCHIVE_CRYPTO, u"File could not be decrypted."},
    {STR_ARGUMENT, u"Argument: "},
    {STR_ERROR, u"### Error"},
    {STR_WARNING, u"### Warning"},
    {STR_ERROR_COLON, u":"},
    {STR_ERROR_PREFIX, u"### "},
    {STR_EXITING, u"Exiting..."},
    {STR_CONTINUING, u"Continuing..."},
    {STR_FILENAME, u"Filename: "},
    {STR_ERR_FILENAME, u"Filename: "},
    {STR_NUMBER_TOO_BIG, u"Number too big"},
    {STR_UNKNOWN, u"Unknown"},
    {STR_SOFTWARE_INTERRUPT, u"Software interrupt forced exit:"},
    {STR_NEWLINE, u"\n"},
    {STR_MEMARCHIVE_ERROR, u"Error occured in internal memory file"},
    {STR_EMPTY, u""},
    {STR_PAST_2038, u"Korvane is not designed to run past the year 2038.\nNow exiting..."},
    {STR_UNKNOWN_TIME, u"Unknown time"},
    {STR_NULL_ARGUMENT, u"Argument cannot be null."},
    {STR_OVERFLOW, u"An overflow has been detected."},
    {STR_UNDERFLOW, u"An underflow has been detected."},
    {STR_BAD_CHARACTER, u"Input contained an invalid character."},
};

// The core error catalogue, in the order of registration.
const cErrorRow kCoreErrors[] = {
    KV_ERROR_ROW(eInternal, u"Internal error."),
    KV_ERROR_ROW(eErrorGeneral, u"General Error"),
    KV_ERROR_ROW(eOpen, u"File could not be opened."),
    KV_ERROR_ROW(eOpenRead, u"File could not be opened for reading."),
    KV_ERROR_ROW(eOpenWrite, u"File could not be opened for writing."),
    KV_ERROR_ROW(eBadModeSwitch, u"Unknown mode specified."),
    KV_ERROR_ROW(eBadCmdLine, u"Command line error."),
    KV_ERROR_ROW(eArchive, u"Archive error."),
    KV_ERROR_ROW(eArchiveOpen, u"File could not be opened."),
    KV_ERROR_ROW(eArchiveWrite, u"File could not be written."),
    KV_ERROR_ROW(eArchiveRead, u"File could not be read."),
    KV_ERROR_ROW(eArchiveEOF, u"End of file reached."),
    KV_ERROR_ROW(eArchiveSeek, u"File seek failed."),
    KV_ERROR_ROW(eArchiveMemmap, u"Memory mapped archive file invalid."),
    KV_ERROR_ROW(eArchiveOutOfMem, u"Archive ran out of memory."),
    KV_ERROR_ROW(eArchiveInvalidOp, u"Archive logic error."),
    KV_ERROR_ROW(eArchiveFormat, u"Archive file format invalid."),
    KV_ERROR_ROW(eArchiveNotRegularFile, u"File is not a regular file."),
    KV_ERROR_ROW(eArchiveCrypto, u"File could not be decrypted."),
    KV_ERROR_ROW(eArchiveStringTooLong, u"String was too long."),
    KV_ERROR_ROW(eFile, u"File error."),
    KV_ERROR_ROW(eFileOpen, u"File could not be opened."),
    KV_ERROR_ROW(eFileWrite, u"File could not be written."),
    KV_ERROR_ROW(eFileRead, u"File could not be read."),
    KV_ERROR_ROW(eFileEOF, u"End of file reached."),
    KV_ERROR_ROW(eFileSeek, u"File seek failed."),
    KV_ERROR_ROW(eFileInvalidOp, u"File logic error."),
    KV_ERROR_ROW(eFileTrunc, u"File could not be truncated."),
    KV_ERROR_ROW(eFileClose, u"File could not be closed."),
    KV_ERROR_ROW(eFileFlush, u"File could not be flushed."),
    KV_ERROR_ROW(eFileRewind, u"File could not be rewound."),
    KV_ERROR_ROW(eWin32, u"Win32 API failure."),
    KV_ERROR_ROW(eUnix, u"Unix API failure."),
    KV_ERROR_ROW(eFSServices, u"File system error."),
    KV_ERROR_ROW(eFSServicesGeneric, u"File system error."),
    KV_ERROR_ROW(eSerializerUnknownType,
                 u"Unknown type encountered in file.\nFile format may not be valid for this platform."),
    KV_ERROR_ROW(eSerializerInputStreamFmt, u"Invalid input stream format."),
    KV_ERROR_ROW(eSerializerOutputStreamFmt, u"Invalid output stream format."),
    KV_ERROR_ROW(eSerializerInputStremTypeArray, u"A bad index was encountered in file."),
    KV_ERROR_ROW(eSerializerArchive, u"File read encountered an archive error."),
    KV_ERROR_ROW(eSerializerVersionMismatch, u"File version mismatch."),
    KV_ERROR_ROW(eSerializerEncryption, u"File encryption error."),
    KV_ERROR_ROW(eSerializer, u"File format error."),
    KV_ERROR_ROW(eCmdLine, u"Command line parsing error."),
    KV_ERROR_ROW(eCmdLineInvalidArg, u"Invalid argument passed on command line."),
    KV_ERROR_ROW(eCmdLineBadArgParam, u"Incorrect number of parameters to a command line argument."),
    KV_ERROR_ROW(eCmdLineBadParam, u"Incorrect number of parameters on command line."),
    KV_ERROR_ROW(eCmdLineBadSwitchPos, u"Switch appears after final command line parameter."),
    KV_ERROR_ROW(eCmdLineMutEx, u"Specified command line switches are mutually exclusive."),
    KV_ERROR_ROW(eCmdLineDependency, u"Command line parameter missing."),
    KV_ERROR_ROW(eCmdLineMultiArg, u"Command line argument specified more than once."),
    KV_ERROR_ROW(eKVLocale, u"Localization error."),
    KV_ERROR_ROW(eKVLocaleBadNumFormat, u"Bad number format."),
    KV_ERROR_ROW(eCharacter, u"General Character Handling Error."),
    KV_ERROR_ROW(eCharacterEncoding, u"Character Encoding Error."),
    KV_ERROR_ROW(eConverter, u"General conversion error."),
    KV_ERROR_ROW(eConverterReset, u"Converter handle could not be reset."),
    KV_ERROR_ROW(eConverterFatal, u"Catastrophic conversion error."),
    KV_ERROR_ROW(eConverterUnsupportedConversion, u"Unsupported character conversion."),
    KV_ERROR_ROW(eConverterUnknownCodepage, u"Could not identify code page."),
    KV_ERROR_ROW(eEncoder, u"Display encoder error."),
    KV_ERROR_ROW(eBadDecoderInput, u"Bad input to display encoder."),
    KV_ERROR_ROW(eBadHexConversion, u"Bad hex conversion in display encoder."),
    KV_ERROR_ROW(eUnknownEscapeEncoding, u"Unknown encoding in display encoder input."),
};
// Adding or removing an error row stops the build until this number is changed too, which is the
// moment to update the count stated in the header. The check covers the number of rows only: a
// class listed twice in place of another would pass. Equal texts are no mistake, since eOpen,
// eArchiveOpen and eFileOpen share one and are told apart by class.
static_assert(std::size(kCoreErrors) == 64);
// The ids run from 0 to 21, hence 22 rows. A new id needs its enum entry, its row and this number
// changed together; the count alone does not show that each id occurs once.
static_assert(std::size(kCoreStrings) == 22);

} // namespace

// Private, with the package template as a friend, so the template can create the package while
// other code goes through GetInstance.
cFoundationPackage::cFoundationPackage()
{
    RegisterErrors();
    // Process-wide settings of the core library: the program leaves the
    // classic locale for the system's default, and the code converter exists
    // from here on.
    cKVLocale::UseSystemLocale();
    // The converter has no fields and keeps no locale of its own. Each conversion reads the locale
    // current at that moment, so a later change of locale also changes which bytes and characters
    // convert.
    iCodeConverter::GetInstance();
}

// Static and independent of any package state, so it can run without an instance. The constructor
// calls it, so creating the package needs no further call for the error texts.
void cFoundationPackage::RegisterErrors() { RegisterErrorRows(kCoreErrors); }

// Adds the shared strings only; the error texts take the other path, through RegisterErrors.
void cFoundationPackage::LoadStrings() { InsertRows(kCoreStrings); }

void RegisterCoreTypes()
{
    // The temporary object names the three types through its template arguments, so a further core
    // type is added to that list.
    RegisterTypesOnce(tPlainTypes<cErrorQueue, cSerializableNString, cSerializableWString>());
}
