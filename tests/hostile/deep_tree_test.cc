// A store one hundred thousand levels deep. The walk keeps its own stack of
// levels, so depth costs descriptors, not process stack: with enough
// descriptors the tree goes, with too few the tool says so. Paths of the
// deep levels are far beyond PATH_MAX, so everything here works through
// descriptors, the tree's building and its final clean-up included.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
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
constexpr rlim_t kTooFewDescriptors = 1'000;

// The largest descriptor limit the kernel lets anyone set.
rlim_t kernel_descriptor_ceiling() {
  std::ifstream in("/proc/sys/fs/nr_open");
  rlim_t value = 0;
  in >> value;
  return value;
}

class DeepTreeTest : public trees::TreeTest {
 protected:
  void SetUp() override {
    trees::make_dir(store_);
    Fd store = open_dir(store_);
    ASSERT_TRUE(store.valid());
    // A file every ten thousand levels, so the walk also unlinks far down.
    ASSERT_EQ(build_chain(store.get(), "d", kDepth, 10'000), kDepth);
    config_ = write_config(store_);
  }

  // The harness's own clean-up recurses and works with paths; neither
  // survives this depth, so the tree goes here first, iteratively.
  void TearDown() override {
    if (trees::lstat_of(store_)) {
      EXPECT_TRUE(remove_iteratively(store_)) << "deep tree left behind";
    }
  }

  std::string store_ = at("store");
  std::string config_;
};

TEST_F(DeepTreeTest, EnoughDescriptorsRemoveItWithoutOverflow) {
  const bool can_raise = trees::running_as_root() ||
                         [] {
                           struct rlimit lim;
                           return ::getrlimit(RLIMIT_NOFILE, &lim) == 0 &&
                                  lim.rlim_max >= kEnoughDescriptors;
                         }();
  if (!can_raise) GTEST_SKIP() << "raising the descriptor limit needs root";
  if (kernel_descriptor_ceiling() < kEnoughDescriptors)
    GTEST_SKIP() << "fs.nr_open is below " << kEnoughDescriptors;
  Invocation run;
  run.open_file_limit = kEnoughDescriptors;
  Outcome r = purge(config_, run);
  EXPECT_EQ(ending(r, "impossible de supprimer " + store_), "status 0");
  EXPECT_EQ(r.out, "Base purgee: " + store_ + "\n");
  EXPECT_TRUE(trees::is_real_dir(store_));
  EXPECT_EQ(trees::list_dir(store_), std::vector<std::string>{});
}

// Too few descriptors for one per level: a clean report, not a crash, and
// the tree is still there below the levels the walk could open.
TEST_F(DeepTreeTest, TooFewDescriptorsGiveACleanReport) {
  Invocation run;
  run.open_file_limit = kTooFewDescriptors;
  Outcome r = purge(config_, run);
  EXPECT_EQ(ending(r, "impossible de supprimer " + store_),
            "status 1: Too many open files (os error 24)");
  EXPECT_EQ(r.err, trees::report("impossible de supprimer " + store_,
                                 "Too many open files (os error 24)"));
  // Only files can have gone: every level of the chain is still there.
  Fd level = open_dir(store_);
  std::size_t depth = 0;
  while (level.valid() && depth <= kDepth) {
    level = open_dir_at(level.get(), "d");
    if (level.valid()) ++depth;
  }
  EXPECT_EQ(depth, kDepth);
}

}  // namespace
}  // namespace quorin::hostile
