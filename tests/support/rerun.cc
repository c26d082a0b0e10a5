// SPDX-License-Identifier: Apache-2.0
#include "support/rerun.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

namespace quorin::testing_support {
namespace {

constexpr std::string_view kMarker = "QUORIN_TEST_RERUN";

// Without an '=', find gives npos and substr keeps the whole entry, so a bare "NAME" matches
// "NAME=value" in the comparison below.
std::string_view name_of(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

}  // namespace

bool is_rerun() { return getenv(std::string(kMarker).c_str()) != nullptr; }

Outcome rerun_current_test(const std::vector<std::string>& env) {
  const ::testing::TestInfo* test =
      ::testing::UnitTest::GetInstance()->current_test_info();
  Invocation run;
  run.program = "/proc/self/exe";
  run.args = {std::string("--gtest_filter=") + test->test_suite_name() + "." +
              test->name()};
  // Entries that `env` names are dropped here, whether to be set or removed, so no old value
  // stands beside a new one.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    bool replaced = false;
    for (const std::string& wanted : env) {
      replaced = replaced || name_of(wanted) == name_of(*entry);
    }
    if (!replaced) run.env.emplace_back(*entry);
  }
  // A bare "NAME" adds nothing: leaving it out above was the removal.
  for (const std::string& wanted : env) {
    if (wanted.find('=') != std::string::npos) run.env.push_back(wanted);
  }
  // Without the marker, is_rerun() would be false in the child, and the test would start itself
  // again without end.
  run.env.push_back(std::string(kMarker) + "=1");
  return run_program(run);
}

}  // namespace quorin::testing_support
