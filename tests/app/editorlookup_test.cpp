// The editor taken from the environment when neither -V nor the
// configuration names one: VISUAL before EDITOR, an empty value as unset.
#include "tests/app/apptest.h"

#include "app/editorlookup.h"

#include <gtest/gtest.h>

using namespace kvtest;

// Sets the two variables for the length of a scope and checks both the return value of
// GetEditorFromEnvironment and the string it fills. A table covers set, empty and unset values; a
// second test covers the conversion of non-ASCII bytes.
TEST(EditorLookup, VisualThenEditor)
{
    struct cCase {
        const char* visual; // null: unset
        const char* editor;
        bool found;
        TSTRING result;
    };
    const cCase cases[] = {
        {"/usr/bin/vi", "/usr/bin/nano", true, u"/usr/bin/vi"},
        {"", "/usr/bin/nano", true, u"/usr/bin/nano"},
        {nullptr, "/usr/bin/nano", true, u"/usr/bin/nano"},
        {"/usr/bin/vi", nullptr, true, u"/usr/bin/vi"},
        {"", "", false, u"kept"},
        {nullptr, nullptr, false, u"kept"},
    };
    for (const cCase& c : cases) {
        SCOPED_TRACE(std::string(c.visual ? c.visual : "(unset)") + " / " + (c.editor ? c.editor : "(unset)"));
        cScopedEnv visual("VISUAL", c.visual);
        cScopedEnv editor("EDITOR", c.editor);
        // A failed lookup must leave the caller's string alone, so the last two cases expect this
        // starting text back.
        TSTRING found = u"kept";
        EXPECT_EQ(GetEditorFromEnvironment(found), c.found);
        EXPECT_EQ(found, c.result);
    }
}

TEST(EditorLookup, ValueConvertsFromTheLocale)
{
    KV_USE_LOCALE(utf8, "en_US.UTF-8");
    // The literal is split because a hex escape takes in every hex digit after it, and the d of
    // "diteur" is one. The bytes c3 a9 are UTF-8 for U+00E9.
    cScopedEnv visual("VISUAL", "/opt/\xc3\xa9" "diteur/bin/ed");
    TSTRING found;
    ASSERT_TRUE(GetEditorFromEnvironment(found));
    EXPECT_EQ(found, u"/opt/\u00e9diteur/bin/ed");
}
