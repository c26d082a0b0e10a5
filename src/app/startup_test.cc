// SPDX-License-Identifier: Apache-2.0
#include "app/startup.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>

#include "support/child_process.h"

namespace quorin {
namespace {

// 0 when `fd` is open for reading and writing on the null device.
int check_null_device(int fd, dev_t null_device) {
  struct stat status;
  if (fstat(fd, &status) != 0) return 10 + fd;
  if (!S_ISCHR(status.st_mode) || status.st_rdev != null_device) return 20 + fd;
  if ((fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDWR) return 30 + fd;
  return 0;
}

// Runs prepare_process in a child with the given standard descriptors
// closed and returns the child's verdict: 0 when all is as expected.
int verdict_with_closed(std::initializer_list<int> closed) {
  struct stat null_status;
  if (stat("/dev/null", &null_status) != 0) return -1;
  const int status = testing_support::status_in_child([&] {
    // Keep an untouched descriptor to compare against.
    const int kept = fcntl(1, F_DUPFD_CLOEXEC, 10);
    for (const int fd : closed) close(fd);
    prepare_process();
    for (const int fd : closed) {
      if (const int bad = check_null_device(fd, null_status.st_rdev);
          bad != 0) {
        return bad;
      }
    }
    for (int fd = 0; fd <= 2; ++fd) {
      if (fcntl(fd, F_GETFD) == -1) return 40 + fd;
    }
    struct sigaction action;
    if (sigaction(SIGPIPE, nullptr, &action) != 0) return 50;
    if (action.sa_handler != SIG_IGN) return 51;
    // The same descriptor number must not have been reopened when open.
    struct stat before;
    struct stat after;
    if (fstat(kept, &before) != 0) return 60;
    bool one_closed = false;
    for (const int fd : closed) one_closed = one_closed || fd == 1;
    if (!one_closed &&
        (fstat(1, &after) != 0 || before.st_ino != after.st_ino ||
         before.st_dev != after.st_dev)) {
      return 61;
    }
    return 0;
  });
  return status < 0 ? -2 : status;
}

TEST(PrepareProcessTest, ClosedStandardDescriptorsGoToTheNullDevice) {
  EXPECT_EQ(verdict_with_closed({0, 1, 2}), 0);
  EXPECT_EQ(verdict_with_closed({1}), 0);
  EXPECT_EQ(verdict_with_closed({0, 2}), 0);
  EXPECT_EQ(verdict_with_closed({}), 0);
}

// A descriptor that is open, however little it allows (O_PATH allows no
// reading or writing, a pipe whose other end is gone reports a hang-up), is
// left as it is.
TEST(PrepareProcessTest, OpenStandardDescriptorsAreKeptWhateverTheyAllow) {
  const int verdict = testing_support::status_in_child([] {
    const int path_only = open("/", O_PATH | O_DIRECTORY);
    if (path_only == -1 || dup2(path_only, 0) != 0) return 2;
    int fds[2];
    if (pipe(fds) != 0 || dup2(fds[0], 2) != 2) return 3;
    close(fds[1]);
    struct stat root_before;
    struct stat pipe_before;
    if (fstat(0, &root_before) != 0 || fstat(2, &pipe_before) != 0) return 4;
    prepare_process();
    struct stat root_after;
    struct stat pipe_after;
    if (fstat(0, &root_after) != 0 || fstat(2, &pipe_after) != 0) return 5;
    if (root_after.st_ino != root_before.st_ino ||
        root_after.st_dev != root_before.st_dev) {
      return 6;
    }
    if ((fcntl(0, F_GETFL) & O_PATH) == 0) return 7;
    return pipe_after.st_ino == pipe_before.st_ino ? 0 : 8;
  });
  EXPECT_EQ(verdict, 0);
}

TEST(PrepareProcessTest, WriteIntoAPipeWithoutReaderFailsInsteadOfKilling) {
  using testing_support::Stream;
  const testing_support::Outcome outcome = testing_support::run_function(
      {Stream::kInherit, Stream::kInherit, Stream::kInherit}, [] {
        prepare_process();
        int fds[2];
        if (pipe(fds) != 0) return 2;
        close(fds[0]);
        return write(fds[1], "x", 1) == -1 && errno == EPIPE ? 0 : 1;
      });
  ASSERT_TRUE(outcome.exited) << outcome;
  EXPECT_EQ(outcome.status, 0);
}

}  // namespace
}  // namespace quorin
