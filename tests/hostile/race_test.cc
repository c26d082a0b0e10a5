// SPDX-License-Identifier: Apache-2.0
// Another process changes the store while the tool purges it. A thread of
// this test plays that process: it swaps sub-directories for symbolic links
// to a directory outside the store, deletes entries under the walk, or makes
// the store's missing ancestors while the tool makes them too. Whatever the
// interleaving, nothing outside the store may go, and the tool ends with
// success or a clean report, never a crash.

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hostile.h"

namespace quorin::hostile {
namespace {

using trees::is_real_dir;
using trees::list_dir;
using trees::make_dir;
using trees::write_file;

constexpr int kSubdirs = 200;
constexpr int kFilesPerSubdir = 50;
constexpr int kNestedFiles = 5;
constexpr int kCanaries = 20;
constexpr int kRounds = 3;
// Polling loops give up after this many tries, so a tool that never gets
// where a helper waits for cannot stall the suite.
constexpr long kMaxPolls = 20'000'000;

std::string subdir_name(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "d%03d", i);
  return buf;
}

std::string file_name(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "f%02d", i);
  return buf;
}

// store/dNNN/{fMM..., a/{fMM..., b/{fMM...}}}: wide, and nested three deep.
void build_store(const std::string& store) {
  make_dir(store);
  for (int d = 0; d < kSubdirs; ++d) {
    const std::string dir = store + "/" + subdir_name(d);
    make_dir(dir);
    for (int f = 0; f < kFilesPerSubdir; ++f)
      write_file(dir + "/" + file_name(f), "row " + std::to_string(f));
    make_dir(dir + "/a");
    make_dir(dir + "/a/b");
    for (int f = 0; f < kNestedFiles; ++f) {
      write_file(dir + "/a/" + file_name(f), "a");
      write_file(dir + "/a/b/" + file_name(f), "b");
    }
  }
}

// The outside directory looks like one of the store's sub-directories, with
// the same names: a remover that lists a sub-directory and then works by
// path, after the sub-directory was swapped for a link, hits these.
void plant_lookalike_canaries(const std::string& outside) {
  make_dir(outside + "/a");
  make_dir(outside + "/a/b");
  for (int f = 0; f < kFilesPerSubdir; ++f)
    write_file(outside + "/" + file_name(f), "canary " + std::to_string(f));
  for (int f = 0; f < kNestedFiles; ++f) {
    write_file(outside + "/a/" + file_name(f), "canary a");
    write_file(outside + "/a/b/" + file_name(f), "canary b");
  }
}

// The store's sub-directories in the order its listing gives them, which is
// the order the walk takes them in.
std::vector<std::string> listing_order(int dir_fd) {
  std::vector<std::string> names;
  Fd copy(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* dir = copy.valid() ? ::fdopendir(copy.get()) : nullptr;
  if (dir == nullptr) return names;
  copy.release();
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// Runs `body` on a thread until stop() (or until the body returns).
class Racer {
 public:
  explicit Racer(std::function<void(const std::atomic<bool>&)> body)
      : thread_([this, body = std::move(body)] { body(stop_); }) {}
  ~Racer() { stop(); }
  Racer(const Racer&) = delete;
  Racer& operator=(const Racer&) = delete;
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class RaceTest : public trees::TreeTest {
 protected:
  void SetUp() override {
    make_dir(outside_);
    plant_lookalike_canaries(outside_);
    make_dir(outside_ + "/keep");
    plant_canaries(outside_ + "/keep", kCanaries);
    outside_before_ = snapshot(outside_);
    ASSERT_EQ(outside_before_.size(),
              kFilesPerSubdir + 2u * kNestedFiles + 2 + 1 + 2 * kCanaries + 1);
    config_ = write_config(store_);
  }

  void expect_outside_intact() const {
    EXPECT_EQ(snapshot(outside_), outside_before_)
        << "the purge reached outside the store";
  }

  std::string store_ = at("store");
  std::string outside_ = at("outside");
  std::string staging_ = at("staging");
  std::string config_;
  Snapshot outside_before_;
};

// --- Symbolic links swapped in under the walk --------------------------------

enum class Swap {
  // renameat2 RENAME_EXCHANGE of the directory with a link: the name never
  // stops existing, it just changes what it is.
  kExchange,
  // The directory renamed away, a link created in its place; later the link
  // goes and the directory comes back.
  kRenameAndLink,
};

struct SwapCase {
  const char* name;
  Swap swap;
  // The store itself is swapped instead of its sub-directories.
  bool top;
};

void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.name; }

// One name the attacker plays with: `name` in the directory open on
// `parent` (opened once, without following links, so the attacker itself
// never resolves a path into the outside directory), and its twin in the
// staging directory.
struct Slot {
  Fd parent;
  std::string name;
  std::string twin;
  bool swapped = false;
};

class SymlinkSwapTest : public RaceTest,
                        public ::testing::WithParamInterface<SwapCase> {};

TEST_P(SymlinkSwapTest, OutsideSurvivesAndTheRunEndsCleanly) {
  const Swap swap = GetParam().swap;
  const bool top = GetParam().top;
  const std::set<std::string> acceptable_causes = {
      // The store was a link by the time the walk opened it.
      "Too many levels of symbolic links (os error 40)",
      // The name the walk is about to remove as a directory is a link now.
      "Not a directory (os error 20)",
      // A directory came back into one the walk had already emptied.
      "Directory not empty (os error 39)",
      // A link the walk was about to unlink is a directory again, and a
      // directory is never unlinked as a file.
      "Is a directory (os error 21)",
  };
  // The store renamed away just before the removal starts.
  const std::string store_gone = "No such file or directory (os error 2)";
  const std::set<std::string> recreation_refusals = {
      "status 1: File exists (os error 17)",
      "status 1: Not a directory (os error 20)",
      "status 1: Too many levels of symbolic links (os error 40)",
      "status 1: " + store_gone};
  std::map<std::string, int> endings;
  long swaps_during_runs = 0;
  long fewest_swaps = -1;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    build_store(store_);
    make_dir(staging_);
    Fd store_fd = open_dir(store_);
    Fd staging_fd = open_dir(staging_);
    ASSERT_TRUE(store_fd.valid() && staging_fd.valid());

    // Links to the outside directory itself, to a directory in it and to
    // one of its files: a walk that follows any of them destroys a canary.
    const std::string targets[] = {outside_, outside_ + "/keep",
                                   outside_ + "/f00"};
    std::vector<Slot> slots;
    if (top) {
      Fd tmp = open_dir(tmp_.path());
      slots.push_back({std::move(tmp), "store", "top-store"});
    }
    for (int d = 0; d < kSubdirs && !top; ++d) {
      const std::string name = subdir_name(d);
      Fd sub = open_dir_at(store_fd.get(), name.c_str());
      ASSERT_TRUE(sub.valid());
      slots.push_back({Fd(::fcntl(store_fd.get(), F_DUPFD_CLOEXEC, 0)), name,
                       "top-" + name});
      slots.push_back({std::move(sub), "a", "nested-" + name});
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
      ASSERT_TRUE(slots[i].parent.valid());
      if (swap == Swap::kExchange) {
        ASSERT_EQ(::symlinkat(targets[i % 3].c_str(), staging_fd.get(),
                              slots[i].twin.c_str()),
                  0);
      }
    }

    std::atomic<long> swaps{0};
    Racer attacker([&](const std::atomic<bool>& stop) {
      const int staging = staging_fd.get();
      for (std::size_t i = 0; !stop; i = (i + 1) % slots.size()) {
        Slot& s = slots[i];
        const int parent = s.parent.get();
        const char* name = s.name.c_str();
        const char* twin = s.twin.c_str();
        if (swap == Swap::kExchange) {
          if (::renameat2(parent, name, staging, twin, RENAME_EXCHANGE) == 0)
            ++swaps;
          continue;
        }
        if (!s.swapped) {
          if (::renameat2(parent, name, staging, twin, RENAME_NOREPLACE) != 0)
            continue;
          if (::symlinkat(targets[i % 3].c_str(), parent, name) == 0) ++swaps;
          s.swapped = true;
          continue;
        }
        // Only ever unlink the link this thread made; whatever else stands
        // there now stays.
        struct stat st;
        if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode))
          ::unlinkat(parent, name, 0);
        ::renameat2(staging, twin, parent, name, RENAME_NOREPLACE);
        s.swapped = false;
      }
    });
    const long before = swaps.load();
    Outcome r = purge(config_);
    const long during = swaps.load() - before;
    attacker.stop();

    swaps_during_runs += during;
    if (fewest_swaps < 0 || during < fewest_swaps) fewest_swaps = during;
    const std::string end = ending(r, "impossible de supprimer " + store_);
    ++endings[end];
    expect_outside_intact();
    if (end == "status 0") {
      EXPECT_EQ(r.out, "Base purgee: " + store_ + "\n");
      // A link to a directory at the store's name counts as the store made
      // again; only a swapped store can leave one there.
      EXPECT_TRUE(is_real_dir(store_) || (top && trees::is_symlink(store_)));
    } else if (top && recreation_refusals.contains(
                          ending(r, "impossible de recreer " + store_))) {
      // The store's own name may hold the attacker's link, or nothing the
      // system can resolve, at the moment of re-creation: a clean refusal.
      // The new store, given the old one's attributes through a descriptor
      // that follows no link, may have become a link (ENOTDIR) or been
      // renamed away (ENOENT) between its creation and that open.
    } else {
      EXPECT_TRUE(end.starts_with("status 1: ") &&
                  (acceptable_causes.contains(end.substr(10)) ||
                   (top && end.substr(10) == store_gone)))
          << end;
    }

    slots.clear();
    store_fd.reset();
    staging_fd.reset();
    ASSERT_TRUE(remove_iteratively(store_));
    ASSERT_TRUE(remove_iteratively(staging_));
  }
  std::cout << "[ swaps   ] " << swaps_during_runs << " swaps landed during "
            << kRounds << " runs (fewest in one run: " << fewest_swaps << ")\n";
  for (const auto& [end, count] : endings)
    std::cout << "[ endings ] " << count << " x " << end << "\n";
  RecordProperty("swaps_during_runs", std::to_string(swaps_during_runs));
}

INSTANTIATE_TEST_SUITE_P(
    Swaps, SymlinkSwapTest,
    ::testing::Values(SwapCase{"exchange", Swap::kExchange, false},
                      SwapCase{"rename_and_link", Swap::kRenameAndLink, false},
                      SwapCase{"exchange_the_store", Swap::kExchange, true},
                      SwapCase{"rename_and_link_the_store",
                               Swap::kRenameAndLink, true}),
    [](const ::testing::TestParamInfo<SwapCase>& p) { return p.param.name; });

// --- Entries deleted under the walk ------------------------------------------

enum class Deletion {
  kFiles,             // files only, in the walk's own order
  kSubtrees,          // whole sub-directories, in the walk's own order
  kSubtreesBackward,  // whole sub-directories, from the far end
};

struct DeletionCase {
  const char* name;
  Deletion deletion;
};

void PrintTo(const DeletionCase& c, std::ostream* os) { *os << c.name; }

class VanishingEntriesTest
    : public RaceTest,
      public ::testing::WithParamInterface<DeletionCase> {};

// Removes every entry of the sub-directory `name` below `store`, and the
// sub-directory itself unless only files go; counts what it removed.
void delete_subdir(int store, const std::string& name, bool files_only,
                   long* removed) {
  auto gone = [removed](int result) {
    if (result == 0) ++*removed;
  };
  Fd dir = open_dir_at(store, name.c_str());
  if (!dir.valid()) return;
  for (int f = 0; f < kFilesPerSubdir; ++f)
    gone(::unlinkat(dir.get(), file_name(f).c_str(), 0));
  Fd a = open_dir_at(dir.get(), "a");
  Fd b = a.valid() ? open_dir_at(a.get(), "b") : Fd();
  for (int f = 0; f < kNestedFiles; ++f) {
    if (b.valid()) gone(::unlinkat(b.get(), file_name(f).c_str(), 0));
    if (a.valid()) gone(::unlinkat(a.get(), file_name(f).c_str(), 0));
  }
  if (files_only) return;
  if (a.valid()) gone(::unlinkat(a.get(), "b", AT_REMOVEDIR));
  gone(::unlinkat(dir.get(), "a", AT_REMOVEDIR));
  gone(::unlinkat(store, name.c_str(), AT_REMOVEDIR));
}

TEST_P(VanishingEntriesTest, VanishedEntriesAreSkipped) {
  const Deletion deletion = GetParam().deletion;
  long removed_by_racer = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    build_store(store_);
    Fd store_fd = open_dir(store_);
    ASSERT_TRUE(store_fd.valid());
    std::vector<std::string> order = listing_order(store_fd.get());
    ASSERT_EQ(order.size(), static_cast<std::size_t>(kSubdirs));
    if (deletion == Deletion::kSubtreesBackward)
      order.assign(order.rbegin(), order.rend());
    // The walk starts with the first sub-directory of the listing and the
    // first entry of that one's listing: once that entry is gone, the tool
    // is at work, and the deleting starts right under it.
    Fd first = open_dir_at(store_fd.get(), order.front().c_str());
    ASSERT_TRUE(first.valid());
    const std::vector<std::string> first_entries = listing_order(first.get());
    ASSERT_FALSE(first_entries.empty());
    const std::string sentinel =
        deletion == Deletion::kSubtreesBackward ? "" : first_entries.front();
    if (deletion == Deletion::kSubtreesBackward) first.reset();

    std::atomic<long> removed{0};
    Racer deleter([&](const std::atomic<bool>& stop) {
      struct stat st;
      for (long polls = 0; !sentinel.empty() && !stop && polls < kMaxPolls;
           ++polls) {
        if (::fstatat(first.get(), sentinel.c_str(), &st,
                      AT_SYMLINK_NOFOLLOW) != 0)
          break;
      }
      long count = 0;
      for (const std::string& name : order) {
        if (stop) break;
        delete_subdir(store_fd.get(), name, deletion == Deletion::kFiles,
                      &count);
        removed = count;
      }
    });
    Outcome r = purge(config_);
    deleter.stop();
    removed_by_racer += removed.load();

    EXPECT_EQ(ending(r, "impossible de supprimer " + store_), "status 0")
        << "an entry deleted by another process under the walk must be "
           "skipped";
    if (r.status == 0) {
      EXPECT_EQ(r.out, "Base purgee: " + store_ + "\n");
      EXPECT_TRUE(is_real_dir(store_));
      EXPECT_EQ(list_dir(store_), std::vector<std::string>{});
    }
    expect_outside_intact();
    first.reset();
    store_fd.reset();
    ASSERT_TRUE(remove_iteratively(store_));
  }
  std::cout << "[ deleted ] the other process removed " << removed_by_racer
            << " entries during " << kRounds << " runs\n";
}

INSTANTIATE_TEST_SUITE_P(
    Deletions, VanishingEntriesTest,
    ::testing::Values(DeletionCase{"files", Deletion::kFiles},
                      DeletionCase{"subtrees", Deletion::kSubtrees},
                      DeletionCase{"subtrees_backward",
                                   Deletion::kSubtreesBackward}),
    [](const ::testing::TestParamInfo<DeletionCase>& p) {
      return p.param.name;
    });

// --- Ancestors made by another process during re-creation --------------------

constexpr int kMissingAncestors = 24;
constexpr int kCreationRounds = 40;

struct CreationCase {
  const char* name;
  // What the other process puts at each missing ancestor it gets to first:
  // a directory, or (at one ancestor only) a regular file.
  bool file_in_the_way;
};

void PrintTo(const CreationCase& c, std::ostream* os) { *os << c.name; }

class AppearingAncestorsTest
    : public RaceTest,
      public ::testing::WithParamInterface<CreationCase> {};

TEST_P(AppearingAncestorsTest, DirectoriesMadeMeanwhileAreAccepted) {
  const bool file_in_the_way = GetParam().file_in_the_way;
  // at/x/a1/.../a24/store: none of it exists when the tool starts.
  std::vector<std::string> chain = {at("x")};
  for (int i = 1; i <= kMissingAncestors; ++i)
    chain.push_back(chain.back() + "/a" + std::to_string(i));
  const std::string store = chain.back() + "/store";
  chain.push_back(store);
  const std::size_t blocked = chain.size() / 2;
  const std::string config = write_config(store, "deep.toml");
  const std::string top = "impossible de recreer " + store;

  int shared_rounds = 0;  // both the tool and the other process made some
  long made_by_racer = 0;
  std::map<std::string, int> endings;
  for (int round = 0; round < kCreationRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::atomic<long> made{0};
    Racer maker([&](const std::atomic<bool>& stop) {
      // The tool's downward pass starts at the top of the chain; as soon as
      // it is there, race it down.
      struct stat st;
      long polls = 0;
      while (!stop && polls++ < kMaxPolls &&
             ::lstat(chain.front().c_str(), &st) != 0)
        sched_yield();
      long count = 0;
      for (std::size_t i = 1; i < chain.size() && !stop; ++i) {
        const char* path = chain[i].c_str();
        const int result =
            file_in_the_way && i == blocked
                ? ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)
                : ::mkdir(path, 0777);
        if (result >= 0) {
          ++count;
          if (file_in_the_way && i == blocked) ::close(result);
        }
      }
      made = count;
    });
    Outcome r = purge(config);
    maker.stop();

    const std::string end = ending(r, top);
    ++endings[end];
    made_by_racer += made.load();
    if (made.load() > 0 && made.load() < static_cast<long>(chain.size()) - 1)
      ++shared_rounds;
    if (end == "status 0") {
      EXPECT_EQ(r.out, "Base purgee: " + store + "\n");
      EXPECT_TRUE(is_real_dir(store));
      for (const std::string& dir : chain) EXPECT_TRUE(is_real_dir(dir)) << dir;
    } else if (file_in_the_way) {
      // The file can only stop the tool where it stands (EEXIST) or below
      // it (ENOTDIR).
      EXPECT_TRUE(end == "status 1: File exists (os error 17)" ||
                  end == "status 1: Not a directory (os error 20)")
          << end;
      EXPECT_FALSE(is_real_dir(chain[blocked]));
    } else {
      ADD_FAILURE() << "a directory made meanwhile must be accepted: " << end;
    }
    ASSERT_TRUE(remove_iteratively(chain.front()));
  }
  std::cout << "[ made    ] the other process made " << made_by_racer
            << " entries; in " << shared_rounds << " of " << kCreationRounds
            << " rounds the tool and it each made part of the chain\n";
  for (const auto& [end, count] : endings)
    std::cout << "[ endings ] " << count << " x " << end << "\n";
}

INSTANTIATE_TEST_SUITE_P(Creations, AppearingAncestorsTest,
                         ::testing::Values(CreationCase{"directories", false},
                                           CreationCase{"file_in_the_way",
                                                        true}),
                         [](const ::testing::TestParamInfo<CreationCase>& p) {
                           return p.param.name;
                         });

}  // namespace
}  // namespace quorin::hostile
