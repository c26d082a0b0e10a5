// SPDX-License-Identifier: Apache-2.0
#include "base/write_all.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "support/child_process.h"

namespace quorin {
namespace {

using testing_support::Stream;

TEST(WriteAllTest, LongTextThroughAPipeArrivesWhole) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Far beyond the pipe's capacity, so the writer sees short writes.
  std::string text(1 << 20, 'x');
  // Marks 997 bytes apart, out of step with the 1000-byte chunks, so a lost or swapped piece shows
  // in the comparison.
  for (std::size_t i = 0; i < text.size(); i += 997) text[i] = 'y';
  std::string received;
  // Has to drain the pipe while write_all runs, which blocks once the pipe is full.
  std::thread reader([&] {
    char chunk[1000];
    ssize_t got;
    while ((got = read(fds[0], chunk, sizeof chunk)) > 0) {
      received.append(chunk, static_cast<std::size_t>(got));
    }
  });
  EXPECT_EQ(write_all(fds[1], text), 0);
  // Gives the reader its end of file; without it read would block and join never return.
  close(fds[1]);
  reader.join();
  close(fds[0]);
  // Compared as a bool so that a mismatch doesn't print a megabyte of text.
  EXPECT_TRUE(received == text);
}

TEST(WriteAllTest, ReturnsTheErrorNumberOfTheFailedWrite) {
  const testing_support::Outcome result = testing_support::run_function(
      {Stream::kInherit, Stream::kInherit, Stream::kCapture}, [] {
    // A write to a pipe without a reader fails with EPIPE, not a signal.
    (void)signal(SIGPIPE, SIG_IGN);
    // Each check returns its own number, so the status tells which one failed; 0 means all passed.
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
  EXPECT_TRUE(result.exited) << result;
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "ok");
}

}  // namespace
}  // namespace quorin
