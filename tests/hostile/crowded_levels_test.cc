// SPDX-License-Identifier: Apache-2.0
// Trees whose listings the walk cannot keep whole. A chain of crowded
// levels fills the walk's shared listing buffer, so the levels above the
// deepest give up the entries they had listed and list again later from a
// saved position. On ramfs such a position counts entries, and the entries
// removed before it make it point past the ones still there: only a second
// listing from the start finds those. A long chain of single directories
// does the same for depth on whatever file system the case runs on.

#include <fcntl.h>
#include <limits.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "hostile.h"

#ifndef RAMFS_MAGIC
#define RAMFS_MAGIC 0x858458f6
#endif

namespace quorin::hostile {
namespace {

using trees::Invocation;
using trees::is_real_dir;
using trees::list_dir;
using trees::make_dir;

// 24 levels of 600 entries with 24-byte names: one listing of a level
// holds all of it, the walk descends halfway through, and about eight such
// levels fill the buffer, so most of the chain is given up and re-listed.
constexpr int kLevels = 24;
constexpr int kEntriesPerLevel = 600;

// Well past PATH_MAX with two-byte components, so only descriptors reach the
// bottom; fewer levels when the descriptor limit is lower.
constexpr std::size_t kDeepChain = 5'000;
// The standard descriptors and whatever a sanitizer runtime holds.
constexpr rlim_t kHeadroom = 64;

std::string entry_name(int level, int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "entry-%02d-%05d-padding..", level, i);
  return buf;
}

bool on_ramfs(const std::string& path) {
  struct statfs fs;
  return ::statfs(path.c_str(), &fs) == 0 &&
         static_cast<unsigned long>(fs.f_type) == RAMFS_MAGIC;
}

// Mounts a ramfs and takes it down again on destruction, failed cases
// included; a ramfs has no size limit, so the cases keep their trees small.
class RamfsMount {
 public:
  RamfsMount() = default;
  ~RamfsMount() {
    if (!path_.empty() && ::umount2(path_.c_str(), MNT_DETACH) != 0)
      ADD_FAILURE() << "umount " << path_ << ": " << std::strerror(errno);
  }
  RamfsMount(const RamfsMount&) = delete;
  RamfsMount& operator=(const RamfsMount&) = delete;

  bool mount(const std::string& path) {
    if (::mount("quorin-ramfs", path.c_str(), "ramfs", MS_NOSUID,
                "mode=0755") != 0)
      return false;
    path_ = path;
    return true;
  }

 private:
  std::string path_;
};

struct Place {
  const char* name;
  // Mount a ramfs of the case's own instead of using the temporary
  // directory's file system.
  bool ramfs;
};

void PrintTo(const Place& p, std::ostream* os) { *os << p.name; }

const Place kPlaces[] = {
    {"this_file_system", false},
    {"ramfs", true},
};

class CrowdedChainTest : public trees::TreeTest,
                         public ::testing::WithParamInterface<Place> {
 protected:
  void SetUp() override {
    make_dir(at("fs"));
    if (GetParam().ramfs) {
      if (!trees::running_as_root()) GTEST_SKIP() << "mounting needs root";
      if (!mount_.mount(at("fs"))) GTEST_SKIP() << "ramfs mount refused";
    }
    make_dir(outside_);
    plant_canaries(outside_, 5);
    outside_before_ = snapshot(outside_);
  }

  // store/sub/sub/...: each level holds its entries, a link to the outside
  // directory and the next level, the last two made halfway through so that
  // they sit in the middle of the listing whichever end it starts from.
  void build(const std::string& store) {
    make_dir(store);
    Fd level = open_dir(store);
    for (int depth = 0; depth < kLevels && level.valid(); ++depth) {
      for (int i = 0; i < kEntriesPerLevel; ++i) {
        if (i == kEntriesPerLevel / 2) {
          ASSERT_EQ(::symlinkat(outside_.c_str(), level.get(), "link"), 0);
          ASSERT_EQ(::mkdirat(level.get(), "sub", 0755), 0);
        }
        Fd file(::openat(level.get(), entry_name(depth, i).c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        ASSERT_TRUE(file.valid()) << std::strerror(errno);
      }
      level = open_dir_at(level.get(), "sub");
    }
    ASSERT_TRUE(level.valid());
  }

  // How many entries the store holds, whatever depth they are at.
  static std::size_t entries_left(const std::string& store) {
    return trees::list_tree(store).size();
  }

  RamfsMount mount_;
  std::string outside_ = at("outside");
  Snapshot outside_before_;
};

TEST_P(CrowdedChainTest, EveryLevelIsEmptiedAfterItsListingWasGivenUp) {
  const std::string store = at("fs/store");
  build(store);
  if (GetParam().ramfs) {
    ASSERT_TRUE(on_ramfs(store));
  }
  ASSERT_EQ(entries_left(store),
            static_cast<std::size_t>(kLevels * (kEntriesPerLevel + 2)));

  Outcome r = purge(write_config(store));
  const std::string end = ending(r, "impossible de supprimer " + store);
  std::cout << "[ crowded ] " << GetParam().name
            << (on_ramfs(store) ? " (ramfs)" : "") << ": " << end << "; "
            << entries_left(store) << " entries left\n";
  EXPECT_EQ(end, "status 0");
  EXPECT_EQ(r.out, "Base purgee: " + store + "\n");
  EXPECT_TRUE(is_real_dir(store));
  EXPECT_EQ(list_dir(store), std::vector<std::string>{});
  EXPECT_EQ(snapshot(outside_), outside_before_);
}

INSTANTIATE_TEST_SUITE_P(Places, CrowdedChainTest, ::testing::ValuesIn(kPlaces),
                         [](const ::testing::TestParamInfo<Place>& p) {
                           return std::string(p.param.name);
                         });

// Deeper than any path can name, on the temporary directory's own file
// system (the hundred-thousand-level cases run on a tmpfs of their own).
class DeepChainTest : public trees::TreeTest {
 protected:
  // The harness's own clean-up works with paths, which do not reach this
  // deep; whatever a failure left goes here first.
  void TearDown() override {
    if (trees::lstat_of(store_)) {
      EXPECT_TRUE(remove_iteratively(store_)) << "deep chain left behind";
    }
  }

  std::string store_ = at("store");
};

TEST_F(DeepChainTest, DeeperThanAnyPathOnThisFileSystem) {
  // Only up to the hard limit, which needs no privilege to reach.
  struct rlimit limit;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlim_t descriptors =
      std::min<rlim_t>(limit.rlim_max, kDeepChain + kHeadroom);
  const std::size_t depth =
      descriptors > kHeadroom
          ? static_cast<std::size_t>(descriptors - kHeadroom)
          : 0;
  if (2 * depth <= PATH_MAX)
    GTEST_SKIP() << "a descriptor limit of " << limit.rlim_max
                 << " allows no chain deeper than a path";
  make_dir(store_);
  {
    Fd top = open_dir(store_);
    ASSERT_TRUE(top.valid());
    ASSERT_EQ(build_chain(top.get(), "d", depth, 1'000), depth);
  }
  Invocation run;
  run.open_file_limit = descriptors;
  Outcome r = purge(write_config(store_), run);
  EXPECT_EQ(ending(r, "impossible de supprimer " + store_), "status 0");
  EXPECT_EQ(r.out, "Base purgee: " + store_ + "\n");
  EXPECT_TRUE(is_real_dir(store_));
  EXPECT_EQ(list_dir(store_), std::vector<std::string>{});
}

}  // namespace
}  // namespace quorin::hostile
