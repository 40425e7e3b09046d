// Linked into every GoogleTest program by qilan_add_test: when no case of the run
// passed or failed and at least one was skipped, a line says so, and CTest counts the
// whole program as skipped (cmake/QilanTest.cmake). A program where only some cases
// skip prints nothing here and counts as passed; its output lists the skipped ones.
#include <gtest/gtest.h>

#include <cstdio>

namespace {

class SkippedProgramReport : public testing::EmptyTestEventListener {
public:
    void OnTestProgramEnd(const testing::UnitTest& unit) override
    {
        if (unit.Passed() && unit.failed_test_count() == 0 && unit.successful_test_count() == 0 &&
            unit.skipped_test_count() > 0) {
            std::printf("qilan-test: no case ran, every one was skipped\n");
            std::fflush(stdout);
        }
    }
};

const bool kRegistered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new SkippedProgramReport);
    return true;
}();

} // namespace
