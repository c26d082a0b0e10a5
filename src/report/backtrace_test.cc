// SPDX-License-Identifier: Apache-2.0
#include "report/backtrace.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/rerun.h"

namespace quorin {
namespace {

using testing_support::is_rerun;

TEST(BacktraceTest, SwitchIsOnForAnyValueButEmptyAndZero) {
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
    EXPECT_EQ(backtrace_switch_is_on(c.value), c.on);
  }
}

// The decision is taken at the first capture and kept, so each case below
// runs in a process of its own that starts with the variable as it says.
TEST(BacktraceTest, ListingStartsWithTheCaller) {
  if (!is_rerun()) {
    EXPECT_RERUN_PASSES({"QUORIN_BACKTRACE=1"});
    return;
  }
  const auto listing = capture_backtrace();
  ASSERT_TRUE(listing.has_value());
  EXPECT_EQ(listing->rfind("   0: ", 0), 0u) << *listing;
}

TEST(BacktraceTest, FirstDecisionHoldsForTheRun) {
  if (!is_rerun()) {
    EXPECT_RERUN_PASSES({"QUORIN_BACKTRACE=1"});
    EXPECT_RERUN_PASSES({"QUORIN_BACKTRACE"});
    return;
  }
  const bool on = backtrace_switch_is_on(getenv("QUORIN_BACKTRACE"));
  EXPECT_EQ(capture_backtrace().has_value(), on);
  setenv("QUORIN_BACKTRACE", on ? "0" : "1", 1);
  EXPECT_EQ(capture_backtrace().has_value(), on);
}

}  // namespace
}  // namespace quorin
