// SPDX-License-Identifier: Apache-2.0
#include "report/backtrace.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace quorin {
namespace {

// Checks when capture_backtrace gives a listing and that its first answer sticks. Both the
// environment variable and the cached decision belong to the whole process, so the fixture clears
// the two before and after each test. A test sets the variable first and captures second; a later
// change to the variable shows only after another reset.
class BacktraceTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    unsetenv("QUORIN_BACKTRACE");
    reset_backtrace_decision_for_testing();
  }
};

TEST_F(BacktraceTest, SwitchIsOnForAnyValueButEmptyAndZero) {
  struct Case {
    const char* value;  // nullptr: unset
    bool on;
  };
  const Case cases[] = {
      {nullptr, false}, {"", false},    {"0", false},
      {"1", true},      {"full", true}, {"00", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    // Without this, the decision of the unset case would answer for the later ones.
    reset();
    if (c.value != nullptr) setenv("QUORIN_BACKTRACE", c.value, 1);
    const auto listing = capture_backtrace();
    ASSERT_EQ(listing.has_value(), c.on);
    if (c.on) {
      // rfind from position 0 tests only the prefix: number 0 padded to four columns.
      EXPECT_EQ(listing->rfind("   0: ", 0), 0u) << *listing;
    }
  }
}

TEST_F(BacktraceTest, FirstDecisionHoldsForTheRun) {
  setenv("QUORIN_BACKTRACE", "1", 1);
  EXPECT_TRUE(capture_backtrace().has_value());
  setenv("QUORIN_BACKTRACE", "0", 1);
  EXPECT_TRUE(capture_backtrace().has_value());

  reset();
  EXPECT_FALSE(capture_backtrace().has_value());
  setenv("QUORIN_BACKTRACE", "1", 1);
  EXPECT_FALSE(capture_backtrace().has_value());
}

}  // namespace
}  // namespace quorin
