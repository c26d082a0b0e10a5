// SPDX-License-Identifier: Apache-2.0
#include "app/probe.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/temp_tree_test.h"

namespace quorin {
namespace {

using testing_support::run_unprivileged;
using testing_support::TempTreeTest;

class ProbeTest : public TempTreeTest {};

// The failures that say the path names nothing count as absent; what the
// run then does with an absent store is the re-creation's business.
TEST_F(ProbeTest, PresentOnlyWhereThePathNamesSomething) {
  write_file("file", "x");
  make_dir("dir");
  make_link(path("file"), "to_file");
  make_link(path("dir"), "to_dir");
  make_link("nowhere", "dangling");
  // The link names itself, so lstat on it succeeds and only the second, following query fails,
  // with ELOOP. The dangling link takes the same route and ends in ENOENT.
  make_link(path("loop"), "loop");
  struct Case {
    const char* name;
    std::string path;
    bool present;
    bool link;
  };
  // The NUL row starts with the path of an existing directory: cut at the NUL, as a C string is,
  // it would count as present. The 300-byte name is over the usual limit of 255 for one component.
  const Case cases[] = {
      {"file", path("file"), true, false},
      {"directory", path("dir"), true, false},
      {"link to a file", path("to_file"), true, true},
      {"link to a directory", path("to_dir"), true, true},
      {"dangling link", path("dangling"), false, false},
      {"link loop", path("loop"), false, false},
      {"missing", path("missing"), false, false},
      {"file as ancestor", path("file/x"), false, false},
      {"empty", "", false, false},
      {"name too long", path(std::string(300, 'n')), false, false},
      {"nul in path", path("dir") + std::string(1, '\0'), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto probe = path_exists(c.path);
    // Absence is a value here, not an error, so the absent rows must pass this too.
    ASSERT_TRUE(probe) << probe.error().text();
    EXPECT_EQ(probe->present, c.present);
    if (!c.present) continue;
    // The removal starts from the path's own status, the guard from what
    // it resolves to.
    EXPECT_EQ(S_ISLNK(probe->own.st_mode), c.link);
    EXPECT_FALSE(S_ISLNK(probe->followed.st_mode));
  }
}

TEST_F(ProbeTest, PermissionDeniedOnAnAncestorIsAbsent) {
  make_dir("closed");
  make_dir("closed/store");
  ASSERT_EQ(chmod(path("closed").c_str(), 0), 0);
  const std::string store = path("closed/store");
  // Root may search a directory of mode 0, so the probe must run unprivileged to meet EACCES.
  // EXPECT rather than ASSERT lets a failure still reach the chmod that reopens the directory.
  EXPECT_EQ(run_unprivileged(root_,
                             [&store] {
                               const auto probe = path_exists(store);
                               return probe && !probe->present ? 0 : 1;
                             }),
            0);
  chmod(path("closed").c_str(), 0755);
}

TEST_F(ProbeTest, RootIsRecognisedHoweverSpelled) {
  make_link("/", "to_root");
  make_dir("dir");
  struct Case {
    std::string path;
    bool root;
  };
  // The last row passes through the link to the root but ends below it, so it must not match.
  const Case cases[] = {
      {"/", true},           {"//", true},          {"/.", true},
      {"/..", true},         {"/tmp/..", true},     {path("to_root"), true},
      {path("dir"), false},  {path("to_root/tmp"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto probe = path_exists(c.path);
    ASSERT_TRUE(probe && probe->present);
    // For to_root, the link's own status has another inode than "/"; only the followed one matches
    // in device and inode.
    const auto root = is_filesystem_root(probe->followed);
    ASSERT_TRUE(root) << root.error().text();
    EXPECT_EQ(*root, c.root);
  }
}

}  // namespace
}  // namespace quorin
