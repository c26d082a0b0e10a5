// SPDX-License-Identifier: Apache-2.0
#include "app/remove_tree.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/temp_tree_test.h"

namespace quorin {
namespace {

using testing_support::run_unprivileged;
using testing_support::TempTreeTest;

// Checks remove_tree on real trees in a temporary folder: what it deletes, what it leaves standing
// and which errno number it reports. A test usually builds a tree with the fixture's helpers,
// hands its path to remove_probed, which takes the status and calls remove_tree, and then looks at
// what is still present. Checks that need fewer rights, a mount or a lower limit run in a child
// process, so the test process keeps its own state. Such a child reports through its exit status,
// where zero means success and each other number names the step that failed.
class RemoveTreeTest : public TempTreeTest {
 protected:
  // As the run calls it: with the path's own status, just queried by the
  // probe (a path that does not exist never gets this far).
  static expected<void, SystemError> remove_probed(const std::string& top) {
    struct stat own = {};
    EXPECT_EQ(lstat(top.c_str(), &own), 0) << top;
    return remove_tree(top, own);
  }
};

TEST_F(RemoveTreeTest, RemovesNestedTreeWithoutFollowingLinks) {
  make_dir("outside");
  make_file("outside/keep");
  make_dir("store");
  make_file("store/file");
  make_dir("store/a");
  make_dir("store/a/b");
  make_dir("store/a/b/empty");
  make_file("store/a/b/deep");
  // Descending through this link would delete outside/keep, which the last check looks for.
  make_link(path("outside"), "store/a/to_dir");
  make_link(path("outside/keep"), "store/to_file");
  make_link("nowhere", "store/a/b/dangling");
  // Opening a FIFO for reading blocks until a writer comes, so an entry like this has to be
  // unlinked without a plain open.
  ASSERT_EQ(mkfifo(path("store/a/fifo").c_str(), 0644), 0);

  ASSERT_TRUE(remove_probed(path("store")));
  EXPECT_FALSE(present("store"));
  EXPECT_TRUE(present("outside/keep"));
}

TEST_F(RemoveTreeTest, LinkAtTheTopIsUnlinkedAndItsTargetKept) {
  make_dir("target");
  make_file("target/keep");
  make_link(path("target"), "store");
  make_link("nowhere", "dangling");

  ASSERT_TRUE(remove_probed(path("store")));
  EXPECT_FALSE(present("store"));
  EXPECT_TRUE(present("target/keep"));
  ASSERT_TRUE(remove_probed(path("dangling")));
  EXPECT_FALSE(present("dangling"));
}

TEST_F(RemoveTreeTest, LinkNamedThroughSlashOrDotFailsWithItsTargetKept) {
  make_dir("target");
  make_file("target/keep");
  make_link(path("target"), "store");
  // With a trailing slash or dot, lstat resolves the link, so the status passed on describes the
  // target directory although the last name is a link. The removal must still fail and keep both.
  for (const char* spelled : {"store/", "store//", "store/.", "store/./"}) {
    SCOPED_TRACE(spelled);
    const auto result = remove_probed(path(spelled));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().number(), ENOTDIR);
    EXPECT_TRUE(present("target/keep"));
    EXPECT_TRUE(present("store"));
  }
  make_dir("real");
  make_file("real/gone");
  // The slash alone is no reason to fail: on a real directory the same spelling works.
  ASSERT_TRUE(remove_probed(path("real/")));
  EXPECT_FALSE(present("real"));
}

TEST_F(RemoveTreeTest, TopThatIsNoDirectoryStaysAndFails) {
  make_file("file");
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
  for (const char* name : {"file", "fifo"}) {
    SCOPED_TRACE(name);
    const auto result = remove_probed(path(name));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().number(), ENOTDIR);
    EXPECT_TRUE(present(name));
  }
}

TEST_F(RemoveTreeTest, TopGoneSinceTheProbeAndNulInPathFail) {
  // Another process removes the store between the probe and the removal.
  make_dir("gone");
  struct stat probed = {};
  ASSERT_EQ(lstat(path("gone").c_str(), &probed), 0);
  ASSERT_EQ(rmdir(path("gone").c_str()), 0);
  // Called directly, since remove_probed would take a new status and fail its own check on the
  // missing path.
  const auto missing = remove_tree(path("gone"), probed);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().number(), ENOENT);

  make_dir("store");
  struct stat own = {};
  ASSERT_EQ(lstat(path("store").c_str(), &own), 0);
  // Read as a C string, this path ends at the NUL and names the existing store, so the last check
  // shows that the cut path was not removed. The NUL is added as a counted string because a
  // literal would stop there.
  const auto nul = remove_tree(path("store") + std::string(1, '\0') + "x", own);
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().text(), "file name contained an unexpected NUL byte");
  EXPECT_TRUE(present("store"));
}

TEST_F(RemoveTreeTest, UnreadableStoreFailsWithPermissionDeniedUntouched) {
  const int verdict = run_unprivileged(root_, [this] {
    if (mkdir(path("store").c_str(), 0755) != 0) return 10;
    std::ofstream(path("store/kept")) << "x";
    // Mode 0333 leaves write and search but not read: entries could be unlinked by name, but
    // listing them fails with EACCES.
    if (chmod(path("store").c_str(), 0333) != 0) return 11;
    const auto result = remove_probed(path("store"));
    chmod(path("store").c_str(), 0755);
    if (result || result.error().number() != EACCES) return 12;
    return present("store/kept") ? 0 : 13;
  });
  EXPECT_EQ(verdict, 0);
}

// Builds a chain of `depth` directories named "d" below `top`, each also
// holding `files` files with long names, without ever forming a path longer
// than one name.
void build_chain(const std::string& top, int depth, int files) {
  ASSERT_EQ(mkdir(top.c_str(), 0755), 0);
  int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_NE(fd, -1);
  // With up to three digits added, a name has at most 203 bytes, below the usual limit of 255 for
  // one name.
  const std::string long_name(200, 'n');
  for (int level = 0; level < depth; ++level) {
    for (int i = 0; i < files; ++i) {
      const std::string name = long_name + std::to_string(i);
      const int file =
          openat(fd, name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      ASSERT_NE(file, -1);
      close(file);
    }
    ASSERT_EQ(mkdirat(fd, "d", 0755), 0);
    const int child = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_NE(child, -1);
    // The parent is closed once the child is open, so at most two directories are open at a time,
    // however deep the chain.
    close(fd);
    fd = child;
  }
  close(fd);
}

TEST_F(RemoveTreeTest, ChainDeeperThanAnyPathIsRemoved) {
  // Each level adds the two bytes "/d", so 3000 levels need 6000 bytes, more than the 4096 of
  // PATH_MAX on Linux.
  build_chain(path("store"), 3000, 0);
  ASSERT_TRUE(remove_probed(path("store")));
  EXPECT_FALSE(present("store"));
}

// Every level keeps the entries it has not taken yet while its sub-directory
// is emptied; with many long names on many levels they outgrow the listing
// buffer and the outer levels must list again from where they were.
TEST_F(RemoveTreeTest, ChainOfCrowdedDirectoriesIsRemoved) {
  // The 24 levels hold 9600 files, whose names alone come to about 1.9 MB; the innermost directory
  // is empty.
  build_chain(path("store"), 24, 400);
  ASSERT_TRUE(remove_probed(path("store")));
  EXPECT_FALSE(present("store"));
}

TEST_F(RemoveTreeTest, WideDirectoryOfFilesAndDirectoriesIsRemoved) {
  make_dir("store");
  for (int i = 0; i < 3000; ++i) {
    make_dir("store/d" + std::to_string(i));
    make_file("store/f" + std::to_string(i));
  }
  // One directory among the empty ones has content, so a bare rmdir on it would fail.
  make_file("store/d7/inner");
  ASSERT_TRUE(remove_probed(path("store")));
  EXPECT_FALSE(present("store"));
}

// A folder whose listing fills a read has its files unlinked by inode number
// in batches, apart from its sub-directories: a batch of files alone is not
// the end of the listing, the sub-directories kept aside are still emptied,
// and links in a batch are unlinked, never followed.
TEST_F(RemoveTreeTest, WideFolderIsRemovedWholeWithLinkTargetsKept) {
  struct Case {
    const char* name;
    int files;
    int dirs;
    int links;
  };
  const Case cases[] = {
      {"files only", 20000, 0, 0},
      {"links only", 0, 0, 5000},
      {"files, links and folders", 12000, 600, 3000},
      {"folders only", 0, 3000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_dir("outside");
    make_file("outside/keep");
    make_dir("store");
    for (int i = 0; i < c.files; ++i) {
      make_file("store/f" + std::to_string(i));
    }
    for (int i = 0; i < c.dirs; ++i) {
      const std::string dir = "store/d" + std::to_string(i);
      make_dir(dir);
      make_file(dir + "/inner");
      make_link(path("outside"), dir + "/to_dir");
    }
    for (int i = 0; i < c.links; ++i) {
      make_link(i % 2 == 0 ? path("outside") : path("outside/keep"),
                "store/l" + std::to_string(i));
    }
    ASSERT_TRUE(remove_probed(path("store")));
    EXPECT_FALSE(present("store"));
    EXPECT_TRUE(present("outside/keep"));
    std::filesystem::remove_all(path("outside"));
  }
}

// Runs `body` in a child with its own mount namespace and a fresh tmpfs
// mounted on `where`; 77 when the platform does not allow it.
constexpr int kNoMount = 77;
int with_tmpfs_on(const std::string& where, const std::function<int()>& body) {
  const int status = testing_support::status_in_child([&] {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", where.c_str(), "tmpfs", 0, "size=256m") != 0) {
      return kNoMount;
    }
    return body();
  });
  return status < 0 ? -2 : status;
}

TEST_F(RemoveTreeTest, MountPointIsEmptiedThenFailsBusy) {
  make_dir("store");
  const int verdict = with_tmpfs_on(path("store"), [this] {
    if (mkdir(path("store/sub").c_str(), 0755) != 0) return 10;
    std::ofstream(path("store/sub/file")) << "x";
    std::ofstream(path("store/file")) << "x";
    const auto result = remove_probed(path("store"));
    // A mount point cannot be removed with rmdir, so the error comes only at the top, after its
    // content is gone.
    if (result || result.error().number() != EBUSY) return 11;
    return std::filesystem::is_empty(path("store")) ? 0 : 12;
  });
  if (verdict == kNoMount) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(verdict, 0);
}

TEST_F(RemoveTreeTest, CrowdedChainOnAnotherFileSystemIsRemoved) {
  make_dir("mnt");
  const int verdict = with_tmpfs_on(path("mnt"), [this] {
    build_chain(path("mnt/store"), 24, 400);
    // A failed ASSERT in build_chain returns from that function only, so the child must ask before
    // it goes on.
    if (::testing::Test::HasFatalFailure()) return 10;
    const auto result = remove_probed(path("mnt/store"));
    if (!result) return 11;
    return present("mnt/store") ? 12 : 0;
  });
  if (verdict == kNoMount) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(verdict, 0);
}

// More names than one sorted batch holds (about 260,000 of this length),
// on a tmpfs so that making them is quick: a batch that held files alone
// must not end the listing.
TEST_F(RemoveTreeTest, FolderWiderThanOneSortedBatchIsRemovedWhole) {
  make_dir("mnt");
  const int verdict = with_tmpfs_on(path("mnt"), [this] {
    const std::string store = path("mnt/store");
    if (mkdir(store.c_str(), 0755) != 0) return 10;
    for (int i = 0; i < 300000; ++i) {
      const std::string name = store + "/f" + std::to_string(i);
      const int fd = open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (fd == -1) return 11;
      close(fd);
    }
    const auto result = remove_probed(store);
    if (!result) return 12;
    return present("mnt/store") ? 13 : 0;
  });
  if (verdict == kNoMount) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(verdict, 0);
}

TEST_F(RemoveTreeTest, TreeDeeperThanTheDescriptorLimitFailsPartlyRemoved) {
  build_chain(path("store"), 100, 0);
  const int verdict = testing_support::status_in_child([this] {
    // The chain has 100 levels below the top and the child may hold 40 descriptors, so the descent
    // runs out on the way down.
    const rlimit limit = {40, 40};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
    const auto result = remove_probed(path("store"));
    return !result && result.error().number() == EMFILE ? 0 : 1;
  });
  EXPECT_EQ(verdict, 0);
  // A directory can go only once it is empty, so the outer levels are still there after the
  // failure.
  EXPECT_TRUE(present("store/d/d"));
}

}  // namespace
}  // namespace quorin
