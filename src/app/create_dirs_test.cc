// SPDX-License-Identifier: Apache-2.0
#include "app/create_dirs.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_tree_test.h"

namespace quorin {
namespace {

using testing_support::run_unprivileged;
using testing_support::TempTreeTest;

// Runs create_dirs against a real temporary tree and checks the modes, errors and changed
// directories it yields. The fixture fixes the umask at 022 before each test and restores it
// afterwards, because the mask belongs to the whole process and decides the modes expected here.
class CreateDirsTest : public TempTreeTest {
 protected:
  void SetUp() override {
    TempTreeTest::SetUp();
    saved_mask_ = umask(022);
  }
  void TearDown() override {
    umask(saved_mask_);
    TempTreeTest::TearDown();
  }

  // The permission bits of a directory, or -1 when there is none.
  int directory_mode(const std::string& relative) const {
    struct stat status;
    if (stat(path(relative).c_str(), &status) != 0 ||
        !S_ISDIR(status.st_mode)) {
      return -1;
    }
    // The mask keeps the setuid, setgid and sticky bits too, so an unexpected one makes a
    // comparison fail.
    return static_cast<int>(status.st_mode & 07777);
  }
  mode_t saved_mask_ = 0;
};

TEST_F(CreateDirsTest, CreatesMissingAncestorsWithTheModeLessTheMask) {
  ASSERT_TRUE(create_dirs(path("a/b/c"), 0777));
  EXPECT_EQ(directory_mode("a"), 0755);
  EXPECT_EQ(directory_mode("a/b"), 0755);
  EXPECT_EQ(directory_mode("a/b/c"), 0755);

  // 0770 less 027 leaves 0750. Only x and y are new under this mask, as "a" stands from the calls
  // above.
  umask(027);
  ASSERT_TRUE(create_dirs(path("a/x/y"), 0770));
  EXPECT_EQ(directory_mode("a/x"), 0750);
  EXPECT_EQ(directory_mode("a/x/y"), 0750);
}

TEST_F(CreateDirsTest, PathsTakenTextually) {
  struct Case {
    const char* name;
    const char* relative;
    const char* created;
  };
  // For q1/q2/.. the walk up makes q1, the way down makes q1/q2, and the full path then names a
  // directory that exists. That is why q2 is left behind although the text climbs out of it.
  const Case cases[] = {
      {"trailing slashes", "t1/t2//", "t1/t2"},
      {"doubled slashes", "s1//s2", "s1/s2"},
      {"dot component", "p1/./p2", "p1/p2"},
      {"dot dot component", "q1/q2/..", "q1/q2"},
      {"dot at the end", "r1/r2/.", "r1/r2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(create_dirs(path(c.relative), 0777));
    EXPECT_EQ(directory_mode(c.created), 0755);
  }
}

TEST_F(CreateDirsTest, ExistingDirectoriesAndTheRootSucceed) {
  ASSERT_EQ(mkdir(path("here").c_str(), 0700), 0);
  ASSERT_EQ(symlink(path("here").c_str(), path("to_here").c_str()), 0);
  // The link passes because the directory test follows links; the empty path and the roots return
  // before any mkdir.
  for (const std::string& p : {path("here"), path("to_here"), std::string(),
                               std::string("/"), std::string("//"), root_}) {
    SCOPED_TRACE(p);
    EXPECT_TRUE(create_dirs(p, 0777));
  }
  // An existing directory keeps its own mode; the one asked for applies to new levels only.
  EXPECT_EQ(directory_mode("here"), 0700);
}

TEST_F(CreateDirsTest, FailuresCarryTheSystemError) {
  std::ofstream(path("file")) << "x";
  ASSERT_EQ(symlink("nowhere", path("dangling").c_str()), 0);
  struct Case {
    const char* name;
    std::string target;
    int number;
  };
  // Only ENOENT sends the walk to the parent, so the path below a file stops at its first mkdir.
  // For the dangling link mkdir reports EEXIST and no directory is found behind it, so the error
  // stands.
  const Case cases[] = {
      {"file in the way", path("file"), EEXIST},
      {"dangling link in the way", path("dangling"), EEXIST},
      {"file as ancestor", path("file/sub/dir"), ENOTDIR},
      {"name too long", path(std::string(300, 'n')), ENAMETOOLONG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = create_dirs(c.target, 0777);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().number(), c.number);
  }
  struct stat status;
  // lstat looks at the link itself, showing that it was neither followed nor replaced.
  EXPECT_EQ(lstat(path("dangling").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
}

// The directories handed back are the ones whose entries changed, each
// named as a directory that stands: the holder of the topmost level made
// (which stood before), then each level made above the path.
TEST_F(CreateDirsTest, NamesTheDirectoriesWhoseEntriesChanged) {
  make_dir("here");
  struct Case {
    const char* name;
    std::string target;
    std::vector<std::string> changed;
  };
  // For m1/m2/m3 the upward pass makes m1, whose holder is the root of the tree; m2 and m3 then
  // add m1 and m1/m2. A path that already stands yields its holder alone.
  const Case cases[] = {
      {"one level made", path("one"), {root_}},
      {"an existing directory", path("here"), {root_}},
      {"ancestors made", path("m1/m2/m3"),
       {root_, path("m1"), path("m1/m2")}},
      {"under an existing one", path("here/h1/h2"),
       {path("here"), path("here/h1")}},
      {"trailing and doubled slashes", path("t1//t2//"),
       {root_, path("t1")}},
      {"first level of the root", std::string("/proc"), {"/"}},
      {"first level of the root, slashes doubled", std::string("//proc/"),
       {"/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stale entry shows that the list is cleared and not appended to.
    std::vector<std::string> changed = {"left over"};
    ASSERT_TRUE(create_dirs(c.target, 0777, &changed));
    EXPECT_EQ(changed, c.changed);
    for (const std::string& directory : changed) {
      EXPECT_EQ(access(directory.c_str(), F_OK), 0) << directory;
    }
  }
}

TEST_F(CreateDirsTest, NulInPathIsRefusedBeforeAnythingIsMade) {
  // The system would see the path end at the NUL and make n1, so the text has to be checked before
  // the first mkdir.
  const auto result =
      create_dirs(path("n1") + std::string(1, '\0') + "/n2", 0777);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(),
            "file name contained an unexpected NUL byte");
  EXPECT_EQ(directory_mode("n1"), -1);
}

TEST_F(CreateDirsTest, UnwritableAncestorFailsWithPermissionDenied) {
  // Root would pass the permission check, hence the unprivileged run. The distinct return values
  // tell which step failed.
  const int verdict = run_unprivileged(root_, [this] {
    if (mkdir(path("locked").c_str(), 0555) != 0) return 10;
    // The first mkdir finds "a" missing, the walk moves up to locked/a, and there the missing
    // write permission gives EACCES.
    const auto result = create_dirs(path("locked/a/b"), 0777);
    if (result || result.error().number() != EACCES) return 11;
    return directory_mode("locked/a") == -1 ? 0 : 12;
  });
  EXPECT_EQ(verdict, 0);
}

}  // namespace
}  // namespace quorin
