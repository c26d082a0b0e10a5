// SPDX-License-Identifier: Apache-2.0
// Trees whose listings the walk cannot keep whole. A chain of crowded
// levels fills the walk's shared listing buffer, so the levels above the
// deepest give up the entries they had listed and list again later from a
// saved position. On ramfs such a position counts entries, and the entries
// removed before it make it point past the ones still there: only a second
// listing from the start finds those. Traced runs show the walk resuming
// its listings and listing them again, and a wide folder's files going in
// inode order. A long chain of single directories does the same for depth
// on whatever file system the case runs on.

#include <dirent.h>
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
#include <map>
#include <set>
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

// A longer chain of fewer, longer-named entries: each level's listing
// takes one read that does not fill it, so the level keeps what follows
// its way down when it descends, and some twenty kept halves fill the
// buffer. The levels above then give their entries up and resume their
// listings from the saved positions, which the trace shows as seeks; every
// directory resumed so must be listed again from its start before it is
// closed, or on ramfs its entries that the shifted positions skipped stay.
constexpr int kResumedLevels = 40;
constexpr int kResumedEntries = 200;
constexpr std::size_t kLongName = 100;

TEST_P(CrowdedChainTest, ResumedListingsAreListedAgainFromTheirStart) {
  const std::string strace = find_strace();
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  const std::string store = at("fs/store");
  make_dir(store);
  {
    Fd level = open_dir(store);
    for (int depth = 0; depth < kResumedLevels && level.valid(); ++depth) {
      for (int i = 0; i < kResumedEntries; ++i) {
        if (i == kResumedEntries / 2) {
          ASSERT_EQ(::mkdirat(level.get(), "sub", 0755), 0);
        }
        std::string name = entry_name(depth, i);
        name.resize(kLongName, 'x');
        Fd file(::openat(level.get(), name.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        ASSERT_TRUE(file.valid()) << std::strerror(errno);
      }
      level = open_dir_at(level.get(), "sub");
    }
    ASSERT_TRUE(level.valid());
  }

  std::vector<TracedCall> calls;
  trees::Invocation run;
  run.args = {write_config(store)};
  Outcome r = traced_run(run, strace, "lseek,close", at("trace"), &calls);
  EXPECT_EQ(ending(r, "impossible de supprimer " + store), "status 0");
  EXPECT_EQ(r.out, "Base purgee: " + store + "\n");
  EXPECT_EQ(entries_left(store), 0u);
  EXPECT_EQ(snapshot(outside_), outside_before_);

  // Descriptors whose listing was resumed and not yet listed from the start.
  std::set<std::string> resumed;
  int resumes = 0;
  int relistings = 0;
  int closed_unlisted = 0;
  for (const TracedCall& call : calls) {
    if (call.name == "lseek" && call.args.size() == 3 &&
        call.args[2] == "SEEK_SET") {
      if (call.args[1] == "0") {
        relistings += resumed.erase(call.args[0]) != 0 ? 1 : 0;
      } else {
        resumed.insert(call.args[0]);
        ++resumes;
      }
    } else if (call.name == "close" && call.args.size() == 1) {
      closed_unlisted += resumed.erase(call.args[0]) != 0 ? 1 : 0;
    }
  }
  std::cout << "[ crowded ] " << GetParam().name << ": " << resumes
            << " listings resumed, " << relistings
            << " listed again from the start\n";
  EXPECT_GT(resumes, 0) << "the walk never resumed a listing: the chain no "
                           "longer makes it give its entries up";
  EXPECT_EQ(closed_unlisted, 0)
      << "directories closed without a listing from their start";
  EXPECT_EQ(relistings, resumes);
}

// The files of a wide folder go in batches, each unlinked in inode order.
// The names are given in a scrambled order after the files were made, so
// that the listing follows neither the inodes nor the names; the trace's
// listing reads mark where one batch ends and the next begins.
constexpr int kWideFiles = 3'000;
// Prime to kWideFiles, so that the stride reaches every file once.
constexpr int kStride = 1'237;

TEST_P(CrowdedChainTest, WideFolderFilesAreUnlinkedInInodeOrder) {
  const std::string strace = find_strace();
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  const std::string store = at("fs/store");
  make_dir(store);
  std::map<std::string, ino_t> inode_of;
  {
    Fd dir = open_dir(store);
    ASSERT_TRUE(dir.valid());
    for (int i = 0; i < kWideFiles; ++i) {
      Fd file(::openat(dir.get(), ("made-" + std::to_string(i)).c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
      ASSERT_TRUE(file.valid()) << std::strerror(errno);
    }
    // Renamed in a stride through them: 0, 1237, 2474, 711, ...
    for (int k = 0; k < kWideFiles; ++k) {
      const int i = k * kStride % kWideFiles;
      const std::string made = "made-" + std::to_string(i);
      const std::string name = "file-" + std::to_string(i);
      ASSERT_EQ(::renameat(dir.get(), made.c_str(), dir.get(), name.c_str()),
                0);
      struct stat status;
      ASSERT_EQ(::fstatat(dir.get(), name.c_str(), &status, 0), 0);
      inode_of[name] = status.st_ino;
    }
  }
  // The listing itself must not be in inode order, or the case shows
  // nothing.
  std::vector<ino_t> listed;
  bool typed = false;
  DIR* listing = ::opendir(store.c_str());
  ASSERT_NE(listing, nullptr);
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_name[0] != '.') listed.push_back(entry->d_ino);
    typed = typed || entry->d_type != DT_UNKNOWN;
  }
  ::closedir(listing);
  ASSERT_EQ(listed.size(), static_cast<std::size_t>(kWideFiles));
  ASSERT_FALSE(std::is_sorted(listed.begin(), listed.end()));
  // Where the listing gives no types, each entry is opened to learn its
  // own and none goes in a batch.
  if (!typed) GTEST_SKIP() << "the listing gives no entry types";

  std::vector<TracedCall> calls;
  trees::Invocation run;
  run.args = {write_config(store)};
  Outcome r =
      traced_run(run, strace, "getdents64,unlinkat", at("trace"), &calls);
  EXPECT_EQ(ending(r, "impossible de supprimer " + store), "status 0");
  EXPECT_EQ(entries_left(store), 0u);

  std::vector<std::vector<ino_t>> batches(1);
  std::size_t unlinked = 0;
  for (const TracedCall& call : calls) {
    if (call.name == "getdents64") {
      if (!batches.back().empty()) batches.emplace_back();
    } else if (call.name == "unlinkat" && call.args.size() == 3 &&
               call.args[2] == "0") {
      ASSERT_EQ(inode_of.count(call.args[1]), 1u) << call.args[1];
      batches.back().push_back(inode_of.at(call.args[1]));
      ++unlinked;
    }
  }
  EXPECT_EQ(unlinked, static_cast<std::size_t>(kWideFiles));
  std::size_t largest = 0;
  for (const std::vector<ino_t>& batch : batches) {
    EXPECT_TRUE(std::is_sorted(batch.begin(), batch.end()))
        << "a batch of " << batch.size() << " files went out of inode order";
    largest = std::max(largest, batch.size());
  }
  EXPECT_GE(largest, std::size_t{500});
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
