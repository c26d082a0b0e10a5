// SPDX-License-Identifier: Apache-2.0
#include "app/sync_dirs.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/temp_tree_test.h"

namespace quorin {
namespace {

using testing_support::run_unprivileged;
using testing_support::TempTreeTest;

class SyncDirsTest : public TempTreeTest {};

// What can be synced is; what cannot be asked of the disk is passed over;
// anything else stops the run at that directory with its error, so a later
// directory in the list never hides an earlier failure.
TEST_F(SyncDirsTest, FailsOnlyWhereTheDiskCouldBeAskedAndWasNot) {
  make_dir("a");
  make_dir("a/b");
  make_file("file");
  make_link(path("a"), "to_a");
  struct Case {
    const char* name;
    std::vector<std::string> directories;
    int number;  // 0: success
  };
  const Case cases[] = {
      {"nothing to sync", {}, 0},
      {"directories, the root and a link to one",
       {"/", root_, path("a"), path("a/b"), path("to_a")},
       0},
      // procfs and sysfs cannot sync a directory: nothing is promised there.
      {"file systems that cannot sync a directory", {"/proc", "/sys"}, 0},
      {"missing", {root_, path("missing"), path("a")}, ENOENT},
      {"a file", {path("file")}, ENOTDIR},
      {"a file as ancestor", {path("file/x")}, ENOTDIR},
      {"first failure wins", {path("missing"), path("file")}, ENOENT},
      {"name too long", {path(std::string(300, 'n'))}, ENAMETOOLONG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = sync_directories(c.directories);
    if (c.number == 0) {
      EXPECT_TRUE(result) << result.error().text();
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().number(), c.number);
    }
  }
}

TEST_F(SyncDirsTest, NulInPathIsRefused) {
  const auto result =
      sync_directories({root_, root_ + std::string(1, '\0') + "/x"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(),
            "file name contained an unexpected NUL byte");
}

// A directory that may be written and searched but not read cannot be
// opened for its sync: that is no failure. One that cannot be searched
// either stands in the way of its sub-directory, which is.
TEST_F(SyncDirsTest, UnreadableDirectoryIsPassedOver) {
  const int verdict = run_unprivileged(root_, [this] {
    if (mkdir(path("wx").c_str(), 0300) != 0) return 10;
    if (mkdir(path("locked").c_str(), 0700) != 0) return 11;
    if (mkdir(path("locked/in").c_str(), 0700) != 0) return 12;
    if (chmod(path("locked").c_str(), 0) != 0) return 13;
    if (!sync_directories({path("wx"), root_})) return 14;
    const auto behind = sync_directories({path("locked/in")});
    if (behind || behind.error().number() != EACCES) return 15;
    return 0;
  });
  EXPECT_EQ(verdict, 0);
}

}  // namespace
}  // namespace quorin
