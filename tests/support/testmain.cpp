#include "fco/genreswitcher.h"

#include <gtest/gtest.h>

namespace {

// Every test starts as a test program run for that test alone would: with
// no genre current (the genres once registered stay registered).
class cProcessStateReset : public testing::EmptyTestEventListener {
public:
    void OnTestEnd(const testing::TestInfo&) override { cGenreSwitcher::GetInstance().ResetCurrentGenre(); }
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new cProcessStateReset);
    return RUN_ALL_TESTS();
}
