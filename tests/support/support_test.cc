// SPDX-License-Identifier: Apache-2.0
// The helpers every file-system and process test stands on: if a temporary
// folder's clean-up followed a link, a test run would remove what is not
// its own; if a child's descriptors were wired wrongly, the output-fault
// cases would pass without testing anything.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "support/child_process.h"
#include "support/file_tree.h"
#include "support/temp_dir.h"

namespace quorin::testing_support {
namespace {

TEST(TempDirTest, RemovalNeverLeavesItsFolder) {
  TempDir outside;
  make_dir(outside / "dir");
  write_file(outside / "dir/keep", "x");
  write_file(outside / "file", "y");
  std::string inside;
  {
    TempDir tmp;
    inside = tmp.path();
    make_symlink(outside / "dir", tmp / "to_dir");
    make_symlink(outside / "file", tmp / "to_file");
    make_dir(tmp / "locked");
    write_file(tmp / "locked/file", "z");
    make_dir(tmp / "locked/sub");
    ASSERT_EQ(chmod((tmp / "locked").c_str(), 0), 0);
  }
  EXPECT_FALSE(lstat_of(inside));
  EXPECT_EQ(read_file(outside / "dir/keep"), "x");
  EXPECT_EQ(read_file(outside / "file"), "y");
}

TEST(TempDirTest, FoldersSitUnderTheChosenRoot) {
  TempDir chosen;
  const char* before = getenv("QUORIN_TEST_ROOT");
  const std::optional<std::string> saved =
      before != nullptr ? std::optional<std::string>(before) : std::nullopt;
  for (const std::string& spelled : {chosen.path(), chosen.path() + "/"}) {
    SCOPED_TRACE(spelled);
    ASSERT_EQ(setenv("QUORIN_TEST_ROOT", spelled.c_str(), 1), 0);
    TempDir tmp;
    EXPECT_EQ(tmp.path().rfind(chosen.path() + "/", 0), 0u) << tmp.path();
    EXPECT_TRUE(is_real_dir(tmp.path()));
  }
  if (saved) {
    setenv("QUORIN_TEST_ROOT", saved->c_str(), 1);
  } else {
    unsetenv("QUORIN_TEST_ROOT");
  }
  EXPECT_EQ(list_dir(chosen.path()).size(), 0u);
}

// Each stream as the child sees it: what a write of one byte to descriptor 1
// gives (0 when it succeeds, else the error number), or -1 when the
// descriptor is not open.
int write_result() {
  if (fcntl(1, F_GETFD) == -1) return -1;
  return write(1, "x", 1) == 1 ? 0 : errno;
}

TEST(ChildProcessTest, StandardOutputIsWiredAsAsked) {
  struct Case {
    const char* name;
    Stream out;
    int want;  // what write_result gives in the child
    const char* captured;
  };
  const Case cases[] = {
      {"capture", Stream::kCapture, 0, "x"},
      {"dev_null", Stream::kDevNull, 0, ""},
      {"closed", Stream::kClosed, -1, ""},
      {"dev_full", Stream::kDevFull, ENOSPC, ""},
      {"pipe_without_reader", Stream::kPipeWithoutReader, EPIPE, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome =
        run_function({Stream::kDevNull, c.out, Stream::kCapture}, [] {
          (void)signal(SIGPIPE, SIG_IGN);
          const int got = write_result();
          return got < 0 ? 200 : got;
        });
    ASSERT_TRUE(outcome.exited) << outcome;
    EXPECT_EQ(outcome.status, c.want < 0 ? 200 : c.want);
    EXPECT_EQ(outcome.out, c.captured);
  }
}

TEST(ChildProcessTest, InheritedDescriptorsAreTheParentsOwn) {
  struct stat mine;
  ASSERT_EQ(fstat(2, &mine), 0);
  const int status = status_in_child([&mine] {
    struct stat theirs;
    if (fstat(2, &theirs) != 0) return 1;
    return theirs.st_ino == mine.st_ino && theirs.st_dev == mine.st_dev ? 0
                                                                        : 2;
  });
  EXPECT_EQ(status, 0);
}

// Far beyond a pipe's capacity on both streams at once: a parent that
// drained one stream to its end before the other would wait for ever.
TEST(ChildProcessTest, LargeOutputOnBothStreamsArrivesWhole) {
  const std::string out(1 << 20, 'o');
  const std::string err(1 << 20, 'e');
  const Outcome outcome = run_function({}, [&] {
    for (std::size_t at = 0; at < out.size(); at += 4096) {
      if (write(2, err.data() + at, 4096) != 4096) return 1;
      if (write(1, out.data() + at, 4096) != 4096) return 2;
    }
    return 0;
  });
  ASSERT_TRUE(outcome.exited) << outcome.setup_error;
  EXPECT_EQ(outcome.status, 0);
  EXPECT_TRUE(outcome.out == out) << outcome.out.size() << " bytes";
  EXPECT_TRUE(outcome.err == err) << outcome.err.size() << " bytes";
}

// Signal dispositions and the blocked set survive exec, so a child that
// inherited an ignored SIGPIPE would hide a tool that forgets to ignore it.
TEST(ChildProcessTest, ChildStartsFromDefaultSignals) {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &saved), 0);
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigset_t saved_mask;
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &usr1, &saved_mask), 0);
  const int status = status_in_child([] {
    struct sigaction now;
    if (sigaction(SIGPIPE, nullptr, &now) != 0) return 1;
    if (now.sa_handler != SIG_DFL) return 2;
    sigset_t blocked;
    if (sigprocmask(SIG_SETMASK, nullptr, &blocked) != 0) return 3;
    return sigismember(&blocked, SIGUSR1) ? 4 : 0;
  });
  sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
  sigaction(SIGPIPE, &saved, nullptr);
  EXPECT_EQ(status, 0);
}

TEST(ChildProcessTest, EndingsAreToldApart) {
  const Outcome signalled = run_function({}, [] {
    (void)raise(SIGTERM);
    return 0;
  });
  EXPECT_FALSE(signalled.exited);
  EXPECT_EQ(signalled.signal, SIGTERM);

  const Outcome exited = run_function({}, [] { return 3; });
  EXPECT_TRUE(exited.exited);
  EXPECT_EQ(exited.status, 3);
  EXPECT_EQ(exited.setup_error, "");

  Invocation missing;
  missing.program = "/nonexistent/quorin";
  EXPECT_EQ(run_program(missing).setup_error, "execve: 2");
}

TEST(ChildProcessTest, ProgramGetsItsArgumentsDirectoryAndEnvironment) {
  TempDir tmp;
  Invocation run;
  run.program = "/bin/sh";
  run.args = {"-c", "pwd; echo \"$1:$QUORIN_X\"; umask", "sh", "one two"};
  run.env = {"QUORIN_X=set"};
  run.cwd = tmp.path();
  run.umask = 027;
  const Outcome outcome = run_program(run);
  ASSERT_TRUE(outcome.exited) << outcome;
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, tmp.path() + "\none two:set\n0027\n");
}

}  // namespace
}  // namespace quorin::testing_support
