/*
 * Checks how text is turned into an integer within limits that a subclass supplies. Each table row
 * sets a locale, a range and a text, and states both the verdict and what is left in the output.
 * The output separates two kinds of refusal: text rejected for its form leaves it alone, while a
 * number merely outside the limits is still stored.
 */
#include "core/interpretint.h"
#include "tests/support/testsupport.h"

#include <climits>

namespace {

// Supplies the two limits as plain values, so each row can choose its own range.
class cLimits : public cInterpretInt {
public:
    cLimits(int32_t lower, int32_t upper) : mLower(lower), mUpper(upper) {}
    int32_t GetUpperLimit() override { return mUpper; }
    int32_t GetLowerLimit() override { return mLower; }

private:
    int32_t mLower;
    int32_t mUpper;
};

// A value that no row expects as a parsed result, so finding it afterwards proves nothing was
// stored.
constexpr int32_t kUnset = 424242;

} // namespace

TEST(InterpretInt, FormAndRange)
{
    // The longest text allowed depends on the locale. In "C" ten characters pass and eleven do
    // not, so INT32_MIN, with its sign, is refused there; in UTF-8 thirteen pass and fourteen do
    // not, even when the value is just 42. A lone minus sign counts as 0.
    struct tRow {
        const char* locale;
        int32_t lower, upper;
        TSTRING text;
        bool accepted;
        int32_t value; // kUnset: the output is not written
    } rows[] = {
        // severity limits and recursion-depth limits
        {"C", 0, 1000000, u"0", true, 0},
        {"C", 0, 1000000, u"1000000", true, 1000000},
        {"C", 0, 1000000, u"1000001", false, 1000001},
        {"C", 0, 1000000, u"-1", false, -1},
        {"C", -1, 1000000, u"-1", true, -1},
        {"C", 0, 1000000, u"-", true, 0},
        // refused before any conversion
        {"C", 0, 1000000, u"", false, kUnset},
        {"C", 0, 1000000, u"+1", false, kUnset},
        {"C", 0, 1000000, u"12a", false, kUnset},
        {"C", 0, 1000000, u" 12", false, kUnset},
        {"C", 0, 1000000, u"1-2", false, kUnset},
        {"C", INT32_MIN, INT32_MAX, u"12345678901", false, kUnset},
        {"en_US.UTF-8", 0, INT32_MAX, u"1,000", false, kUnset},
        {"en_US.UTF-8", 0, 1000000, u"\u0661", false, kUnset}, // Arabic-Indic one
        // the 32-bit range's ends, and texts beyond it
        {"C", INT32_MIN, INT32_MAX, u"2147483647", true, INT32_MAX},
        {"C", INT32_MIN, INT32_MAX, u"-2147483648", false, kUnset}, // 11 characters
        {"en_US.UTF-8", INT32_MIN, INT32_MAX, u"-2147483648", true, INT32_MIN},
        {"C", INT32_MIN, INT32_MAX, u"2147483648", false, kUnset},
        {"C", 0, 1000000, u"4294967296", false, kUnset}, // would wrap to 0
        {"en_US.UTF-8", INT32_MIN, INT32_MAX, u"1234567890123", false, kUnset},
        {"en_US.UTF-8", INT32_MIN, INT32_MAX, u"00000000000042", false, kUnset}, // 14 characters
        {"en_US.UTF-8", INT32_MIN, INT32_MAX, u"0000000000042", true, 42},
    };
    for (const tRow& r : rows) {
        KV_USE_LOCALE(loc, r.locale);
        cLimits limits(r.lower, r.upper);
        // Reset for each row; otherwise a value stored by an earlier row could pass for this
        // one's.
        int32_t value = kUnset;
        EXPECT_EQ(limits.ParseInt(r.text, &value), r.accepted) << r.locale;
        EXPECT_EQ(value, r.value) << r.locale;
    }
}
