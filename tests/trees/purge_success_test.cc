// SPDX-License-Identifier: Apache-2.0
// Runs that end well: whatever the store holds goes, nothing outside it is
// touched, and the store comes back as one empty directory with the mode the
// file-creation mask leaves.

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"

namespace quorin::trees {
namespace {

// A directory beside the store that links inside the store point into; the
// purge must leave it exactly as it was.
class PurgeSuccessTest : public TreeTest {
 protected:
  void SetUp() override {
    make_dir(outside_);
    write_file(outside_ + "/canary", "still here\n");
    make_dir(outside_ + "/nested");
    write_file(outside_ + "/nested/canary", "me too\n");
    make_dir(store_);
  }

  void expect_outside_intact() const {
    EXPECT_EQ(list_tree(outside_),
              (std::vector<std::string>{"canary", "nested", "nested/canary"}));
    EXPECT_EQ(read_file(outside_ + "/canary"), "still here\n");
    EXPECT_EQ(read_file(outside_ + "/nested/canary"), "me too\n");
  }

  std::string outside_ = at("outside");
  std::string store_ = at("store");
};

// Builds one store content; returns false when this machine cannot make it.
struct ContentCase {
  const char* name;
  bool needs_root;
  std::function<bool(const std::string& store, const std::string& outside)>
      build;
};

void PrintTo(const ContentCase& c, std::ostream* os) { *os << c.name; }

const ContentCase kContents[] = {
    {"already_empty", false, [](auto&, auto&) { return true; }},
    {"files", false,
     [](const std::string& s, auto&) {
       write_file(s + "/data.lance", "rows");
       write_file(s + "/.hidden", "");
       return true;
     }},
    {"nested_dirs", false,
     [](const std::string& s, auto&) {
       make_dir(s + "/a");
       make_dir(s + "/a/b");
       make_dir(s + "/a/b/c");
       write_file(s + "/a/b/c/leaf", "x");
       make_dir(s + "/a/empty");
       write_file(s + "/a/side", "y");
       return true;
     }},
    // Enough entries that a walk which deletes while it lists and loses its
    // place would leave some behind.
    {"wide_dir", false,
     [](const std::string& s, auto&) {
       for (int i = 0; i < 400; ++i) {
         std::string sub = s + "/d" + std::to_string(i % 20);
         if (i < 20) make_dir(sub);
         write_file(sub + "/f" + std::to_string(i), "x");
         write_file(s + "/f" + std::to_string(i), "x");
       }
       return true;
     }},
    {"link_to_outside_dir", false,
     [](const std::string& s, const std::string& o) {
       make_symlink(o, s + "/link");
       return true;
     }},
    {"link_to_outside_dir_deep_inside", false,
     [](const std::string& s, const std::string& o) {
       make_dir(s + "/sub");
       make_dir(s + "/sub/deeper");
       make_symlink(o, s + "/sub/deeper/link");
       make_symlink("../../../outside/nested", s + "/sub/relative_link");
       return true;
     }},
    {"link_to_outside_file", false,
     [](const std::string& s, const std::string& o) {
       make_symlink(o + "/canary", s + "/flink");
       return true;
     }},
    // Following this one would reach the config, the outside tree and the
    // store itself.
    {"link_to_parent", false,
     [](const std::string& s, auto&) {
       make_symlink("..", s + "/up");
       return true;
     }},
    {"dangling_link", false,
     [](const std::string& s, auto&) {
       make_symlink(s + "/nowhere", s + "/dangling");
       return true;
     }},
    {"fifo", false,
     [](const std::string& s, auto&) {
       make_dir(s + "/queue");
       make_fifo(s + "/queue/pipe");
       return true;
     }},
    {"socket", false,
     [](const std::string& s, auto&) {
       make_socket(s + "/sock");
       return true;
     }},
    {"odd_names", false,
     [](const std::string& s, auto&) {
       write_file(s + "/line\nbreak", "x");
       write_file(s + "/bytes\xff\xfe", "x");
       make_dir(s + "/ -dash dir");
       write_file(s + "/ -dash dir/f", "x");
       return true;
     }},
    {"device_node", true,
     [](const std::string& s, auto&) {
       // The same device as /dev/null: harmless even if something opened it.
       return ::mknod((s + "/null").c_str(), S_IFCHR | 0600, makedev(1, 3)) ==
              0;
     }},
    // Root's own permission override is enough to empty what its mode
    // locks.
    {"locked_subdir", true,
     [](const std::string& s, auto&) {
       make_dir(s + "/locked");
       write_file(s + "/locked/f", "x");
       make_dir(s + "/locked/inner");
       return ::chmod((s + "/locked").c_str(), 0) == 0;
     }},
};

class StoreContentTest : public PurgeSuccessTest,
                         public ::testing::WithParamInterface<ContentCase> {};

TEST_P(StoreContentTest, EmptiesStoreAndLeavesLinkTargets) {
  const ContentCase& c = GetParam();
  if (c.needs_root && !running_as_root()) GTEST_SKIP() << "needs root";
  if (!c.build(store_, outside_)) GTEST_SKIP() << "cannot build: " << errno;
  ASSERT_FALSE(HasFailure());
  Outcome r = purge(write_config(store_));
  expect_purged(r, store_);
  expect_outside_intact();
  EXPECT_EQ(list_dir(tmp_.path()),
            (std::vector<std::string>{"outside", "purge.toml", "store"}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, StoreContentTest,
                         ::testing::ValuesIn(kContents),
                         [](const auto& param) { return param.param.name; });

// A store the purge had to make, and every ancestor it made, take 0777 less
// the mask; a store that stood keeps its own mode, whatever the mask.
struct ModeCase {
  const char* name;
  mode_t umask;
  mode_t want;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class StoreModeTest : public PurgeSuccessTest,
                      public ::testing::WithParamInterface<ModeCase> {};

TEST_P(StoreModeTest, ExistingStoreComesBackWithItsOwnMode) {
  ::chmod(store_.c_str(), 0711);
  write_file(store_ + "/f", "x");
  Invocation run;
  run.umask = GetParam().umask;
  Outcome r = purge(write_config(store_), run);
  expect_purged(r, store_);
  EXPECT_EQ(mode_of(store_), mode_t{0711});
}

TEST_P(StoreModeTest, MissingAncestorsAreCreatedWithMaskedMode) {
  const std::string store = at("a/b/c");
  Invocation run;
  run.umask = GetParam().umask;
  Outcome r = purge(write_config(store), run);
  expect_purged(r, store);
  for (const char* rel : {"a", "a/b", "a/b/c"}) {
    SCOPED_TRACE(rel);
    EXPECT_TRUE(is_real_dir(at(rel)));
    EXPECT_EQ(mode_of(at(rel)), GetParam().want);
  }
  EXPECT_EQ(list_tree(at("a")), (std::vector<std::string>{"b", "b/c"}));
}

INSTANTIATE_TEST_SUITE_P(Masks, StoreModeTest,
                         ::testing::Values(ModeCase{"umask_022", 022, 0755},
                                           ModeCase{"umask_077", 077, 0700},
                                           ModeCase{"umask_027", 027, 0750},
                                           ModeCase{"umask_000", 0, 0777}),
                         [](const auto& param) { return param.param.name; });

TEST_F(PurgeSuccessTest, StoreLinkedToDirectoryLosesOnlyTheLink) {
  make_dir(at("target"));
  write_file(at("target/keep"), "kept");
  make_dir(at("target/sub"));
  write_file(at("target/sub/keep"), "kept too");
  const std::string link = at("linked_store");
  make_symlink(at("target"), link);

  Outcome r = purge(write_config(link));
  expect_purged(r, link);
  EXPECT_FALSE(is_symlink(link));
  EXPECT_EQ(list_tree(at("target")),
            (std::vector<std::string>{"keep", "sub", "sub/keep"}));
  EXPECT_EQ(read_file(at("target/keep")), "kept");
  EXPECT_EQ(read_file(at("target/sub/keep")), "kept too");
}

// A path that is absolute but not tidy is handed to the system as written.
TEST_F(PurgeSuccessTest, DotComponentsAreLeftToTheSystem) {
  write_file(store_ + "/f", "x");
  const std::string written = tmp_.path() + "/./outside/../store";
  Outcome r = purge(write_config(written));
  EXPECT_EQ(r.status, 0) << r;
  EXPECT_EQ(r.out, "Base purgee: " + written + "\n") << r;
  EXPECT_EQ(list_dir(store_), std::vector<std::string>{});
  expect_outside_intact();
}

// Only the store's own name is never followed; links among its ancestors
// are resolved by the system like in any other path.
TEST_F(PurgeSuccessTest, LinkAmongAncestorsIsFollowed) {
  write_file(store_ + "/f", "x");
  make_symlink(tmp_.path(), at("alias"));
  const std::string through_link = at("alias/store");
  Outcome r = purge(write_config(through_link));
  expect_purged(r, through_link);
  EXPECT_TRUE(is_real_dir(store_));
  EXPECT_EQ(list_dir(store_), std::vector<std::string>{});
  EXPECT_TRUE(is_symlink(at("alias")));
  expect_outside_intact();
}

// The success line shows the path byte for byte: no quotes, no escapes.
TEST_F(PurgeSuccessTest, SuccessLineShowsPathRaw) {
  const char* names[] = {"donn\u00e9es base", "line\nbreak", "tab\there",
                         "quote\"and\\backslash"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string store = at(name);
    make_dir(store);
    write_file(store + "/f", "x");
    Outcome r = purge(write_config(store));
    expect_purged(r, store);
  }
  expect_outside_intact();
}

}  // namespace
}  // namespace quorin::trees
