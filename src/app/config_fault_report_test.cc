// SPDX-License-Identifier: Apache-2.0
// A configuration fault as the tool reports it: the reader's fault wrapped
// in the chain the purge builds, written by the failure report.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "config/purge_config.h"
#include "report/error_chain.h"
#include "report/report.h"
#include "support/child_process.h"

namespace quorin {
namespace {

using testing_support::Stream;

// Checks the exact text a parse failure leaves on standard error. The function runs through
// run_function with that stream captured, so exit status and output can be judged from outside,
// down to the final line of four spaces.
TEST(ConfigFaultReportTest, EndsWithALineOfFourSpaces) {
  const testing_support::Outcome outcome = testing_support::run_function(
      {Stream::kInherit, Stream::kInherit, Stream::kCapture}, [] {
        const std::string text = "mode = 'full'\nlancedb_path = 5\n";
        ConfigParseError fault = ConfigParseError::from_message(
            "invalid type: integer `5`, expected a string");
        // The first line takes 14 bytes with its line end and "lancedb_path = " another 15, so the
        // 5 lies at 29..30. Counted from one within its line, that is column 16, where the caret
        // must stand.
        fault.fill_span(Span{29, 30});
        fault.attach_input(std::make_shared<const std::string>(text));
        return report_failure(ErrorChain::wrap(
            std::move(fault),
            "impossible de parser la configuration TOML: config_quorin.toml"));
      });
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.status, kExitFailure);
  EXPECT_EQ(outcome.err,
            "Error: impossible de parser la configuration TOML: "
            "config_quorin.toml\n"
            "\n"
            "Caused by:\n"
            "    TOML parse error at line 2, column 16\n"
            "      |\n"
            "    2 | lancedb_path = 5\n"
            "      |                ^\n"
            "    invalid type: integer `5`, expected a string\n"
            "    \n");
}

}  // namespace
}  // namespace quorin
