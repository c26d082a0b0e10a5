// SPDX-License-Identifier: Apache-2.0
// A store one hundred thousand levels deep. The walk keeps its own stack of
// levels, so depth costs descriptors, not process stack: with enough
// descriptors the tree goes, with too few the tool says so. Paths of the
// deep levels are far beyond PATH_MAX, so everything here works through
// descriptors, the tree's building and its final clean-up included.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "hostile.h"

namespace quorin::hostile {
namespace {

using trees::Invocation;

constexpr std::size_t kDepth = 100'000;
// One open directory per level, plus the standard descriptors and what a
// sanitizer runtime may hold.
constexpr rlim_t kEnoughDescriptors = 200'000;
constexpr rlim_t kHeadroom = 64;
constexpr rlim_t kTooFewDescriptors = 1'000;

// The largest descriptor limit a child of this process can set: raising the
// hard limit takes CAP_SYS_RESOURCE, which even root may lack in a
// container. Asked in a child so this process keeps its own limits.
rlim_t settable_descriptor_limit() {
  std::ifstream in("/proc/sys/fs/nr_open");
  rlim_t ceiling = 0;
  in >> ceiling;
  const rlim_t wanted = std::min(kEnoughDescriptors, ceiling);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const struct rlimit lim = {wanted, wanted};
    ::_exit(::setrlimit(RLIMIT_NOFILE, &lim) == 0 ? 0 : 1);
  }
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
      WEXITSTATUS(status) == 0)
    return wanted;
  struct rlimit lim;
  return ::getrlimit(RLIMIT_NOFILE, &lim) == 0 ? lim.rlim_max : 0;
}

class DeepTreeTest : public trees::TreeTest {
 protected:
  // On a tmpfs when root may mount one: a disk file system that discards
  // freed blocks can take many seconds for a hundred thousand directories.
  void SetUp() override {
    trees::make_dir(at("deep"));
    if (trees::running_as_root()) mount_.mount(at("deep"));
    trees::make_dir(store_);
    config_ = write_config(store_);
  }

  // The harness's own clean-up recurses and works with paths; neither
  // survives this depth, so the tree goes here first, iteratively.
  void TearDown() override {
    if (trees::lstat_of(store_)) {
      EXPECT_TRUE(remove_iteratively(store_)) << "deep tree left behind";
    }
  }

  // A chain of `depth` directories named "d" below the store, with a file
  // every ten thousand levels so the walk also unlinks far down.
  void build(std::size_t depth) {
    Fd store = open_dir(store_);
    ASSERT_TRUE(store.valid());
    ASSERT_EQ(build_chain(store.get(), "d", depth, 10'000), depth);
  }

  // How many levels of the chain are left.
  std::size_t depth_left() const {
    Fd level = open_dir(store_);
    std::size_t depth = 0;
    while (level.valid() && depth <= kDepth) {
      level = open_dir_at(level.get(), "d");
      if (level.valid()) ++depth;
    }
    return depth;
  }

  void expect_purged(const Outcome& r) const {
    EXPECT_EQ(ending(r, "impossible de supprimer " + store_), "status 0");
    EXPECT_EQ(r.out, "Base purgee: " + store_ + "\n");
    EXPECT_TRUE(trees::is_real_dir(store_));
    EXPECT_EQ(trees::list_dir(store_), std::vector<std::string>{});
  }

  // A limit below the depth: a clean report, not a crash, and nothing of
  // the chain gone (no file lies within the levels it could open).
  void expect_out_of_descriptors(const Outcome& r, std::size_t depth) const {
    EXPECT_EQ(r.err, trees::report("impossible de supprimer " + store_,
                                   "Too many open files (os error 24)"))
        << r;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(depth_left(), depth);
  }

  TmpfsMount mount_;
  std::string store_ = at("deep/store");
  std::string config_;
};

// With as many descriptors as this machine allows: removed when that is one
// per level, otherwise a clean report.
TEST_F(DeepTreeTest, HundredThousandLevels) {
  const rlim_t limit = settable_descriptor_limit();
  ASSERT_GT(limit, kHeadroom);
  build(kDepth);
  Invocation run;
  run.open_file_limit = limit;
  Outcome r = purge(config_, run);
  std::cout << "[ depth   ] " << kDepth << " levels with " << limit
            << " descriptors: "
            << ending(r, "impossible de supprimer " + store_) << "\n";
  if (limit >= kDepth + kHeadroom) {
    expect_purged(r);
  } else {
    expect_out_of_descriptors(r, kDepth);
  }
}

// As deep as the descriptor limit allows: the walk must get to the bottom
// and back, whatever the process stack.
TEST_F(DeepTreeTest, DeepestTheLimitAllows) {
  const rlim_t limit = settable_descriptor_limit();
  ASSERT_GT(limit, kHeadroom);
  const std::size_t depth = std::min<std::size_t>(
      kDepth, static_cast<std::size_t>(limit - kHeadroom));
  build(depth);
  Invocation run;
  run.open_file_limit = limit;
  Outcome r = purge(config_, run);
  std::cout << "[ depth   ] " << depth << " levels with " << limit
            << " descriptors: "
            << ending(r, "impossible de supprimer " + store_) << "\n";
  expect_purged(r);
}

TEST_F(DeepTreeTest, TooFewDescriptorsGiveACleanReport) {
  build(kDepth);
  Invocation run;
  run.open_file_limit = kTooFewDescriptors;
  expect_out_of_descriptors(purge(config_, run), kDepth);
}

}  // namespace
}  // namespace quorin::hostile
