// SPDX-License-Identifier: Apache-2.0
// Tests only: runs a program or a piece of the test itself in a child
// process whose standard descriptors are wired as a case asks (captured,
// closed, on /dev/null or /dev/full, a pipe nobody reads), and collects what
// the child wrote and how it ended. The tree, hostile and golden suites exec
// the real executable through it; unit tests run purge_main or the report
// writer in the child so a closed or failing descriptor cannot disturb the
// test process.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quorin::testing_support {

// What a standard descriptor of the child is attached to.
enum class Stream {
  kCapture,            // a pipe the parent drains (stdout and stderr only)
  kDevNull,            // /dev/null
  kClosed,             // not open at all when the child starts
  kDevFull,            // /dev/full: every write fails with ENOSPC
  kPipeWithoutReader,  // a pipe whose read end is already closed
  kInherit,            // the parent's own descriptor, left as it is
};

struct Streams {
  Stream in = Stream::kDevNull;
  Stream out = Stream::kCapture;
  Stream err = Stream::kCapture;
};

struct Outcome {
  std::string out;
  std::string err;
  bool exited = false;
  int status = -1;  // exit status when `exited`
  int signal = 0;   // the signal that ended the child otherwise
  bool timed_out = false;
  std::string setup_error;  // the child failed before it could run
};

std::ostream& operator<<(std::ostream& os, const Outcome& outcome);

// Runs `body` in a forked child once its standard descriptors are wired,
// every signal is back at its default and none is blocked; the child exits
// with what `body` returns. The parent drains captured streams while it
// waits, so a child may write any amount. A child still running after two
// minutes is killed and marked `timed_out`. Never throws.
Outcome run_function(const Streams& streams, const std::function<int()>& body);

// The same with every descriptor inherited and nothing captured: the exit
// status of `body` run in a child, or -1 when the child did not exit.
int status_in_child(const std::function<int()>& body);

// A program run: everything the child sets up before it execs.
struct Invocation {
  // The program's arguments after its name; ignored when `argv` is set.
  std::vector<std::string> args;
  // The complete argument vector, program name included; an empty vector
  // hands the program argv = {NULL}.
  std::optional<std::vector<std::string>> argv;
  // The file executed; the suites fill in the tool under test when empty.
  std::string program;
  // Working directory of the child; empty keeps the parent's own.
  std::string cwd;
  // The complete environment.
  std::vector<std::string> env;
  mode_t umask = 022;
  std::optional<rlim_t> open_file_limit;
  // Drops to the unprivileged user (nobody) right before the exec.
  bool as_nobody = false;
  // Changes the root directory to this path before dropping privileges.
  std::string root;
  Stream in = Stream::kDevNull;
  Stream out = Stream::kCapture;
  Stream err = Stream::kCapture;
};

// Runs the program once and waits for it. A child that cannot be set up or
// cannot exec reports it in `setup_error`.
Outcome run_program(const Invocation& run);

// Root is needed for mounts, device nodes, chroot and switching users.
bool running_as_root();
uid_t nobody_uid();
gid_t nobody_gid();

}  // namespace quorin::testing_support
