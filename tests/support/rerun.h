// SPDX-License-Identifier: Apache-2.0
// For what a process decides once and keeps, such as whether failure
// reports list the call stack: the current test run again, alone, in a new
// process of the same test binary, so the decision is taken afresh.
//
//   if (!testing_support::is_rerun()) {
//     EXPECT_RERUN_PASSES({"QUORIN_BACKTRACE=1"});
//     return;
//   }
//   ... the checks, in the new process ...
#pragma once

#include <string>
#include <vector>

#include "support/child_process.h"

namespace quorin::testing_support {

// True in the process that rerun_current_test started.
bool is_rerun();

// Runs the current test alone in a new process of this binary. Its
// environment is this one's with each "NAME=value" of `env` set and each
// bare "NAME" removed.
Outcome rerun_current_test(const std::vector<std::string>& env);

#define EXPECT_RERUN_PASSES(...)                                          \
  do {                                                                    \
    const ::quorin::testing_support::Outcome rerun_outcome_ =            \
        ::quorin::testing_support::rerun_current_test(__VA_ARGS__);      \
    EXPECT_TRUE(rerun_outcome_.exited && rerun_outcome_.status == 0)     \
        << rerun_outcome_;                                               \
  } while (false)

}  // namespace quorin::testing_support
