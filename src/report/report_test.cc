// SPDX-License-Identifier: Apache-2.0
#include "report/report.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "report/system_error.h"
#include "support/child_process.h"

namespace quorin {
namespace {

using testing_support::Stream;

// The default of -1 differs from every kExit constant, so a child that did not exit cannot pass
// for one that returned a status.
struct ChildResult {
  int status = -1;     // exit status, or -1 when the child did not exit
  std::string output;  // what reached standard error, when captured
};

// Runs `body` in a child whose descriptor 2 is set up as asked, and returns
// its exit status and, for a captured stream, what it wrote there.
ChildResult run_in_child(Stream setup, const std::function<int()>& body) {
  const testing_support::Outcome outcome = testing_support::run_function(
      {Stream::kInherit, Stream::kInherit, setup}, [&] {
        (void)signal(SIGPIPE, SIG_IGN);
        // With SIGPIPE ignored, writing to a pipe without a reader fails with EPIPE instead of
        // killing the child, so the body can still return its status.
        return body();
      });
  return {outcome.exited ? outcome.status : -1, outcome.err};
}

// The four lines include the empty one before "Caused by:". The chain's rendering has no final
// line break; report_failure adds it.
TEST(ReportFailureTest, MissingFileGivesFourLines) {
  const ChildResult result = run_in_child(Stream::kCapture, [] {
    return report_failure(ErrorChain::wrap(
        SystemError::from_errno(ENOENT),
        "impossible de lire le fichier de configuration: config_quorin.toml"));
  });
  EXPECT_EQ(result.status, kExitFailure);
  EXPECT_EQ(result.output,
            "Error: impossible de lire le fichier de configuration: "
            "config_quorin.toml\n"
            "\n"
            "Caused by:\n"
            "    No such file or directory (os error 2)\n");
}

TEST(ReportFailureTest, ChainWithoutCauseIsOneLine) {
  const ChildResult result = run_in_child(Stream::kCapture, [] {
    return report_failure(
        ErrorChain::from_message("lancedb_path doit etre absolu: data/db"));
  });
  EXPECT_EQ(result.status, kExitFailure);
  EXPECT_EQ(result.output, "Error: lancedb_path doit etre absolu: data/db\n");
}

// A closed descriptor gives EBADF, which the sink counts as written, so the report runs to its
// end. The full device and the broken pipe fail at the first piece and cut it short. The status
// must be the same either way.
TEST(ReportFailureTest, UnwritableStderrStillGivesStatusOne) {
  for (const Stream setup :
       {Stream::kClosed, Stream::kDevFull, Stream::kPipeWithoutReader}) {
    SCOPED_TRACE(static_cast<int>(setup));
    const ChildResult result = run_in_child(setup, [] {
      return report_failure(ErrorChain::wrap(SystemError::from_errno(ENOENT),
                                             "impossible de supprimer /x"));
    });
    EXPECT_EQ(result.status, kExitFailure);
  }
}

// The line carries the program's prefix rather than "Error: ", and the status differs from that of
// an ordinary failure, so callers can tell the two apart.
TEST(ReportAbnormalStopTest, WritesOneNamedLineAndGives101) {
  const ChildResult result = run_in_child(Stream::kCapture, [] {
    return report_abnormal_stop(
        "failed printing to stdout: Broken pipe (os error 32)");
  });
  EXPECT_EQ(result.status, kExitAbnormal);
  EXPECT_EQ(result.output,
            "quorin-purge: failed printing to stdout: Broken pipe (os error "
            "32)\n");
}

}  // namespace
}  // namespace quorin
