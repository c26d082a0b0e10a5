// SPDX-License-Identifier: Apache-2.0
#include "report/report.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

#include "report/system_error.h"
#include "support/child_process.h"

namespace quorin {
namespace {

using testing_support::Stream;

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
        return body();
      });
  return {outcome.exited ? outcome.status : -1, outcome.err};
}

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

TEST(WriteAllTest, LongTextThroughAPipeArrivesWhole) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Far beyond the pipe's capacity, so the writer sees short writes.
  std::string text(1 << 20, 'x');
  for (std::size_t i = 0; i < text.size(); i += 997) text[i] = 'y';
  std::string received;
  std::thread reader([&] {
    char chunk[1000];
    ssize_t got;
    while ((got = read(fds[0], chunk, sizeof chunk)) > 0) {
      received.append(chunk, static_cast<std::size_t>(got));
    }
  });
  EXPECT_EQ(write_all(fds[1], text), 0);
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_TRUE(received == text);
}

TEST(WriteAllTest, ReturnsTheErrorNumberOfTheFailedWrite) {
  const ChildResult result = run_in_child(Stream::kCapture, [] {
    if (write_all(2, "") != 0) return 1;
    if (write_all(2, "ok") != 0) return 2;
    if (write_all(1000, "x") != EBADF) return 3;
    const int full = open("/dev/full", O_WRONLY);
    if (write_all(full, "x") != ENOSPC) return 4;
    int fds[2];
    if (pipe(fds) != 0) return 5;
    close(fds[0]);
    if (write_all(fds[1], "x") != EPIPE) return 6;
    return 0;
  });
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "ok");
}

}  // namespace
}  // namespace quorin
