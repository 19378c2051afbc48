/*
 * Checks the text that errors produce on standard error and the way they travel along a chain of
 * buckets. The reporter builds a heading from the flags and the registered text, then the message
 * broken into lines, then a closing line, with ### before each. In a chain, Post on the first
 * bucket hands the error to its child and so on, so one call can both store an error in a queue
 * and print it.
 */
#include "core/coreerrors.h"
#include "core/errorqueue.h"
#include "core/errorreporter.h"
#include "core/errortable.h"
#include "platform/textout.h"
#include "tests/support/testsupport.h"

#include <string>

namespace {

// What Print writes to standard error.
std::string Printed(const eError& error, const TSTRING& extra = TSTRING())
{
    std::string text;
    CaptureText(eStream::Err, &text);
    cErrorReporter::Print(error, extra);
    // The capture points at the local string, so it is ended before the function returns.
    CaptureText(eStream::Err, nullptr);
    return text;
}

// An error whose registered text is a single short line.
constexpr uint32_t kPlainId = 0x7E57E001;

TSTRING Word(char c, size_t n) { return TSTRING(n, static_cast<TCHAR>(c)); }
// Cuts each character to one byte, which is only right for the ASCII filler that Word makes.
std::string Narrow(const TSTRING& s) { return std::string(s.begin(), s.end()); }

} // namespace

TEST(ErrorReporter, PrintedForm)
{
    KV_USE_LOCALE(loc, "C");
    // Without a registered text the heading would be a bare "### Error", as the row with ID
    // 0x0BADF00D shows.
    cErrorMessageTable::GetInstance().Add(kPlainId, u"Plain.");
    // 75 characters put the next one right at the limit: adding "b" makes 76, which still fits on
    // a line, while adding " b" makes 77 and breaks at the space, which is dropped.
    const TSTRING w75 = Word('a', 75);
    // The lowest flag bit turns Error and Exiting into Warning and Continuing, and the next bit
    // leaves out the closing line, so 3 gives a warning without one. A word longer than the limit
    // is never cut: 80 d run on to the next space, and the break comes there. Texts holding a NUL
    // are given with their length, since a plain literal would end at it.
    struct tRow {
        const char* what;
        ePoly error;
        TSTRING extra;
        std::string printed;
    } rows[] = {
        {"fatal", ePoly(eCmdLineInvalidArg(u"Argument: -z")), u"",
         "### Error: Invalid argument passed on command line.\n### Argument: -z\n### Exiting...\n"},
        {"non-fatal", ePoly(eCmdLineInvalidArg(u"Argument: -z", 1)), u"",
         "### Warning: Invalid argument passed on command line.\n### Argument: -z\n### Continuing...\n"},
        {"non-fatal, no closing line", ePoly(eCmdLineInvalidArg(u"m", 3)), u"",
         "### Warning: Invalid argument passed on command line.\n### m\n"},
        {"fatal, no closing line", ePoly(eCmdLineInvalidArg(u"m", 2)), u"",
         "### Error: Invalid argument passed on command line.\n### m\n"},
        {"second line of the registered text", ePoly(eSerializerUnknownType(u"m")), u"",
         "### Error: Unknown type encountered in file.\n### File format may not be valid for this platform.m\n"
         "### Exiting...\n"},
        {"nothing but the registered text", ePoly(kPlainId, u""), u"", "### Error: Plain.\n### Exiting...\n"},
        {"extra text", ePoly(kPlainId, u"message "), u"extra", "### Error: Plain.\n### message extra\n### Exiting...\n"},
        {"no registered text", ePoly(0x0BADF00D, u"m"), u"", "### Error\n### m\n### Exiting...\n"},
        {"ID 0", ePoly(0, u"m", 1), u"x", ""},
        {"line feeds", ePoly(kPlainId, u"a\n\nb\n"), u"", "### Error: Plain.\n### a\n### \n### b\n### Exiting...\n"},
        {"escapes", ePoly(kPlainId, u"a\tb\u0001\u0100"), u"",
         "### Error: Plain.\n### a\tb\\x0001\\x0100\n### Exiting...\n"},
        // A NUL read from a file (a configuration variable's name, say) is
        // shown as the other control characters, and what follows it stays.
        {"NUL", ePoly(kPlainId, TSTRING(u"ab\0cd: Line number 1", 20)), TSTRING(u"\0x", 2),
         "### Error: Plain.\n### ab\\x0000cd: Line number 1\\x0000x\n### Exiting...\n"},
        // wrapping
        {"76 characters", ePoly(kPlainId, w75 + u"b"), u"", "### Error: Plain.\n### " + Narrow(w75) + "b\n### Exiting...\n"},
        {"77, space at 75", ePoly(kPlainId, w75 + u" b"), u"",
         "### Error: Plain.\n### " + Narrow(w75) + "\n### b\n### Exiting...\n"},
        {"100 without a space", ePoly(kPlainId, Word('c', 100)), u"",
         "### Error: Plain.\n### " + Narrow(Word('c', 100)) + "\n### Exiting...\n"},
        {"90, its only space at 80", ePoly(kPlainId, Word('d', 80) + u" " + Word('e', 9)), u"",
         "### Error: Plain.\n### " + Narrow(Word('d', 80)) + "\n### eeeeeeeee\n### Exiting...\n"},
        {"several breaks", ePoly(kPlainId, Word('f', 40) + u" " + Word('g', 40) + u" " + Word('h', 40) + u" i"), u"",
         "### Error: Plain.\n### " + Narrow(Word('f', 40)) + "\n### " + Narrow(Word('g', 40)) + "\n### "
             + Narrow(Word('h', 40)) + " i\n### Exiting...\n"},
    };
    for (const tRow& r : rows)
        EXPECT_EQ(Printed(r.error, r.extra), r.printed) << r.what;
}

TEST(ErrorReporter, PrintsTheFullMessageTextOfTheErrorItself)
{
    KV_USE_LOCALE(loc, "C");
    // The error is passed as its own class and not as an ePoly, so the file name line has to come
    // from its own GetMessageText.
    EXPECT_EQ(Printed(eFileOpen(u"a.dat", u"Access is denied.", eError::NON_FATAL)),
              "### Warning: File could not be opened.\n### Filename: a.dat\n### Access is denied.\n"
              "### Continuing...\n");
}

TEST(ErrorBuckets, ChainsPassErrorsOn)
{
    KV_USE_LOCALE(loc, "C");
    cErrorBucketPassThru pass;
    cErrorQueue queue;
    cErrorReporter reporter;
    cErrorTracer tracer;
    // The links run pass, tracer, queue, reporter. Each bucket knows just its child, so the error
    // reaches the reporter only if the three before it pass it on.
    pass.SetChild(&tracer);
    tracer.SetChild(&queue);
    queue.SetChild(&reporter);

    std::string printed;
    // The reporter prints while Post is running, so the capture has to enclose both calls.
    CaptureText(eStream::Err, &printed);
    pass.Post(eFileOpen(u"a.dat", u"denied", eError::NON_FATAL));
    pass.Post(ePoly(eSerializerVersionMismatch(u"m", u"blk", eSerializer::TY_MEMORY)));
    CaptureText(eStream::Err, nullptr);

    EXPECT_EQ(printed, "### Warning: File could not be opened.\n### Filename: a.dat\n### denied\n### Continuing...\n"
                       "### Error: File version mismatch.\n### m\n### Memory Block: blk\n### Exiting...\n");
    ASSERT_EQ(queue.GetNumErrors(), 2);
    cErrorQueueIter it(queue);
    // The queued entry still answers with the ID of the class that was posted, so a reader can
    // tell errors apart after the original object is gone.
    EXPECT_EQ(it.GetError().GetErrorId(), eFileOpen::ErrorId());
    EXPECT_EQ(it.GetError().GetFlags(), 1u);
    EXPECT_EQ(it.GetError().GetMessageText(), u"Filename: a.dat\ndenied");
    it.Next();
    EXPECT_EQ(it.GetError().GetErrorId(), eSerializerVersionMismatch::ErrorId());
    EXPECT_EQ(it.GetError().GetMessageText(), u"m\nMemory Block: blk");
    it.Next();
    EXPECT_TRUE(it.IsDone());
    // The iterator had reached the end; Rewind makes the same object usable for a second pass.
    it.Rewind();
    EXPECT_FALSE(it.IsDone());
    queue.Clear();
    EXPECT_EQ(queue.GetNumErrors(), 0);
    EXPECT_TRUE(cErrorQueueIter(queue).IsDone());
}

TEST(ErrorBuckets, NullBucketDropsEverything)
{
    cErrorBucketNull null;
    cErrorQueue queue;
    // The child is set so that an error wrongly passed on would be counted in the queue.
    null.SetChild(&queue);
    null.Post(eOpen(u"x"));
    EXPECT_EQ(queue.GetNumErrors(), 0);
}
