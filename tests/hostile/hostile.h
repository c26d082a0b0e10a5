// SPDX-License-Identifier: Apache-2.0
// Helpers for the hostile-tree cases, on top of the file-system harness: a
// record of a directory that must come through a purge unchanged, trees
// built through descriptors (so neither depth nor name length matters), an
// iterative remover for trees too deep for a recursive one, and mounts that
// always come down again.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"

namespace quorin::hostile {

using trees::Fd;
using trees::Outcome;

// A directory opened without following a final link; invalid on failure.
Fd open_dir(const std::string& path);
Fd open_dir_at(int parent, const char* name);

// Everything below a directory: each path relative to it, with a regular
// file's content, a link's target or the type of anything else. Two
// snapshots compare equal only when nothing was added, removed or changed.
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const std::string& dir);

// Fills `dir` (which must exist) with `count` files and a nested directory
// holding as many again; what a purge must never reach.
void plant_canaries(const std::string& dir, int count);

// Creates `name` below `parent` `depth` times, each inside the last, and
// returns how many levels it made. Every `file_every` levels (0: never) the
// level also gets a file, so the walk has something to unlink on the way.
std::size_t build_chain(int parent, const char* name, std::size_t depth,
                        std::size_t file_every = 0);

// Removes `path` and everything below it without recursion and with a
// handful of descriptors, however deep the tree: it climbs back through
// "..", checking that it lands where it came from. Links are unlinked, never
// followed, and it stops at another file system. Returns false when
// something stays.
bool remove_iteratively(const std::string& path);

// How a run of the tool that must not have crashed ended: "status 0",
// "status 1: <the cause line of the report>", or a description of anything
// else. The cause is only taken from a report of the expected top message.
std::string ending(const Outcome& r, std::string_view top);

// The cause of a one-cause failure report with this top message, or "" when
// the text is not exactly such a report.
std::string cause_of(const std::string& err, std::string_view top);

// One system call of a traced run: its name, its arguments as strace wrote
// them (a quoted name without its quotes) and its result.
struct TracedCall {
  std::string name;
  std::vector<std::string> args;
  long long result = 0;
};

// The strace executable, or "" when it is not installed.
std::string find_strace();

// Runs the tool as `run` asks under `strace` (from find_strace), tracing
// only the system calls named in `calls` ("lseek,unlinkat"), with the trace
// written to `trace_file`; the calls it made, in order, go to `traced`.
Outcome traced_run(trees::Invocation run, const std::string& strace,
                   const std::string& calls, const std::string& trace_file,
                   std::vector<TracedCall>* traced);

// Mounts a tmpfs and unmounts it on destruction, failures of the test
// included; unmounting is lazy so an open descriptor cannot keep it up.
class TmpfsMount {
 public:
  TmpfsMount() = default;
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  // False when this machine refuses the mount.
  bool mount(const std::string& path);
  // Remounts read-only; false on failure.
  bool make_read_only();

 private:
  std::string path_;
};

}  // namespace quorin::hostile
