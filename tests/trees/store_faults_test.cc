// SPDX-License-Identifier: Apache-2.0
// Stores the purge cannot finish: what each failure reports, and what it
// leaves on disk.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"

namespace quorin::trees {
namespace {

class StoreFaultTest : public TreeTest {
 protected:
  // Unmounts on the way out, failed assertions included, so the temporary
  // tree can go.
  void TearDown() override {
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) {
      if (::umount2(it->c_str(), MNT_DETACH) != 0)
        ADD_FAILURE() << "umount " << *it << ": " << std::strerror(errno);
    }
  }

  // A small tmpfs on an existing directory; false when this machine
  // refuses it.
  bool mount_tmpfs(const std::string& path, unsigned long flags,
                   const char* options) {
    if (::mount("quorin-trees", path.c_str(), "tmpfs",
                flags | MS_NOSUID | MS_NODEV, options) != 0)
      return false;
    mounts_.push_back(path);
    return true;
  }

  void expect_failed(const Outcome& r, const std::string& want_err) const {
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_EQ(r.out, "") << r;
    EXPECT_EQ(r.err, want_err) << r;
  }

  std::string store_ = at("store");
  std::vector<std::string> mounts_;
};

// A path that is not absolute is refused before anything on disk is looked
// at, even when it names a real tree relative to the working directory.
TEST_F(StoreFaultTest, RelativeStorePathTouchesNothing) {
  make_dir(at("data"));
  make_dir(at("data/db"));
  write_file(at("data/db/keep"), "x");
  const char* paths[] = {"data/db", "", "./data/db", " /data/db", "data/db/"};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    Invocation run;
    run.cwd = tmp_.path();
    Outcome r = purge(write_config(path), run);
    expect_failed(
        r, std::string("Error: lancedb_path doit etre absolu: ") + path + "\n");
    EXPECT_EQ(list_tree(at("data")),
              (std::vector<std::string>{"db", "db/keep"}));
  }
}

// Nothing to remove, and the store cannot be made: the failure names the
// re-creation and what stood in the way stays as it was.
TEST_F(StoreFaultTest, RecreationFailures) {
  struct Case {
    const char* name;
    bool as_nobody;
    // Builds the smallest tree for the case; returns the store path, or ""
    // when this machine cannot build it.
    std::function<std::string()> build;
    const char* cause;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"dangling_link", false,
       [this] {
         make_symlink(at("gone"), at("dangling"));
         return at("dangling");
       },
       "File exists (os error 17)",
       [this] {
         EXPECT_EQ(read_link(at("dangling")), at("gone"));
         EXPECT_FALSE(lstat_of(at("gone")));
       }},
      {"link_loop", false,
       [this] {
         make_symlink("loop", at("loop"));
         return at("loop");
       },
       "File exists (os error 17)",
       [this] { EXPECT_EQ(read_link(at("loop")), "loop"); }},
      {"parent_is_a_file", false,
       [this] {
         write_file(at("plain"), "precious");
         return at("plain/store");
       },
       "Not a directory (os error 20)",
       [this] { EXPECT_EQ(read_file(at("plain")), "precious"); }},
      {"parent_not_writable", true,
       [this] {
         make_dir(at("sealed"), 0555);
         return at("sealed/store");
       },
       "Permission denied (os error 13)",
       [this] {
         EXPECT_EQ(list_dir(at("sealed")), std::vector<std::string>{});
       }},
      {"parent_read_only", false,
       [this] {
         make_dir(at("ro"));
         if (!running_as_root() || !mount_tmpfs(at("ro"), MS_RDONLY, ""))
           return std::string();
         return at("ro/store");
       },
       "Read-only file system (os error 30)",
       [this] { EXPECT_EQ(list_dir(at("ro")), std::vector<std::string>{}); }},
  };
  ASSERT_EQ(::chmod(tmp_.path().c_str(), 0755), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.as_nobody && !running_as_root()) continue;
    const std::string store = c.build();
    if (store.empty()) continue;
    Invocation run;
    run.as_nobody = c.as_nobody;
    Outcome r = purge(write_config(store), run);
    expect_failed(r, report("impossible de recreer " + store, c.cause));
    c.check();
  }
}

// Only a directory can be the store; anything else stays where it is.
TEST_F(StoreFaultTest, NonDirectoryStoreIsLeftInPlace) {
  struct Kind {
    const char* name;
    const char* file_name;
    std::function<void(const std::string&)> make;
    mode_t type;
  };
  const auto regular = [](const std::string& p) { write_file(p, "precious"); };
  const Kind kinds[] = {
      {"regular_file", "plain", regular, S_IFREG},
      {"fifo", "fifo", [](const std::string& p) { make_fifo(p); }, S_IFIFO},
      {"socket", "sock", [](const std::string& p) { make_socket(p); },
       S_IFSOCK},
      // The path is written raw, its line break included, and the line
      // after it is not indented.
      {"name_with_line_break", "two\nlines", regular, S_IFREG},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    const std::string store = at(k.file_name);
    k.make(store);
    Outcome r = purge(write_config(store));
    expect_failed(r, report("impossible de supprimer " + store,
                            "Not a directory (os error 20)"));
    auto st = lstat_of(store);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->st_mode & S_IFMT, k.type);
  }
  EXPECT_EQ(read_file(at("plain")), "precious");
  EXPECT_EQ(read_file(at("two\nlines")), "precious");
}

// The system cannot take a name with a NUL in it, so the store is never
// found and cannot be made; above all the name is not cut at the NUL, which
// would purge the directory named by the part before it.
TEST_F(StoreFaultTest, NulInStorePathIsRefusedWholeNotTruncated) {
  make_dir(at("st"));
  write_file(at("st/keep"), "x");
  const std::string config = at("purge.toml");
  write_file(config, "lancedb_path = \"" + at("st") + "\\u0000ore\"\n");
  Outcome r = purge(config);
  std::string shown = at("st");
  shown += '\0';
  shown += "ore";
  expect_failed(r, report("impossible de recreer " + shown,
                          "file name contained an unexpected NUL byte"));
  EXPECT_EQ(list_tree(at("st")), std::vector<std::string>{"keep"});
  EXPECT_EQ(list_dir(tmp_.path()),
            (std::vector<std::string>{"purge.toml", "st"}));
}

TEST_F(StoreFaultTest, MountPointIsEmptiedButStays) {
  if (!running_as_root()) GTEST_SKIP() << "mounting needs root";
  make_dir(store_);
  if (!mount_tmpfs(store_, 0, "size=1m,mode=0711"))
    GTEST_SKIP() << "cannot mount tmpfs: " << std::strerror(errno);
  const dev_t mount_dev = lstat_of(store_)->st_dev;
  ASSERT_NE(mount_dev, lstat_of(tmp_.path())->st_dev);
  make_dir(store_ + "/sub");
  write_file(store_ + "/sub/f", "x");
  write_file(store_ + "/f", "x");
  make_symlink(tmp_.path(), store_ + "/up");

  Outcome r = purge(write_config(store_));
  expect_failed(r, report("impossible de supprimer " + store_,
                          "Device or resource busy (os error 16)"));
  auto st = lstat_of(store_);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->st_dev, mount_dev) << "still the mount point";
  EXPECT_EQ(st->st_mode & 07777, 0711u) << "not re-created";
  EXPECT_EQ(list_dir(store_), std::vector<std::string>{});
  EXPECT_EQ(list_dir(tmp_.path()),
            (std::vector<std::string>{"purge.toml", "store"}));
}

// The walk goes into a file system mounted inside the store too: it is
// emptied, its mount point cannot go, and the removal stops there.
TEST_F(StoreFaultTest, MountInsideStoreIsEmptiedButStays) {
  if (!running_as_root()) GTEST_SKIP() << "mounting needs root";
  make_dir(store_);
  make_dir(store_ + "/mnt");
  if (!mount_tmpfs(store_ + "/mnt", 0, "size=1m"))
    GTEST_SKIP() << "cannot mount tmpfs: " << std::strerror(errno);
  make_dir(store_ + "/mnt/sub");
  write_file(store_ + "/mnt/sub/f", "x");
  write_file(store_ + "/mnt/f", "x");

  Outcome r = purge(write_config(store_));
  expect_failed(r, report("impossible de supprimer " + store_,
                          "Device or resource busy (os error 16)"));
  EXPECT_EQ(list_tree(store_), std::vector<std::string>{"mnt"});
}

// Without read permission the walk cannot start: nothing below goes.
TEST_F(StoreFaultTest, UnreadableStoreForUnprivilegedUser) {
  if (!running_as_root()) GTEST_SKIP() << "switching users needs root";
  ASSERT_EQ(::chmod(tmp_.path().c_str(), 0755), 0);
  struct Case {
    const char* name;
    const char* locked;  // the directory whose mode is taken away
  };
  const Case cases[] = {{"store_itself", "store"},
                        {"subdirectory", "store/sub"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_dir(store_, 0777);
    make_dir(store_ + "/sub", 0777);
    write_file(store_ + "/sub/f", "x");
    ASSERT_EQ(::chown(store_.c_str(), nobody_uid(), nobody_gid()), 0);
    ASSERT_EQ(::chown((store_ + "/sub").c_str(), nobody_uid(), nobody_gid()),
              0);
    ASSERT_EQ(::chmod(at(c.locked).c_str(), 0), 0);

    Invocation run;
    run.as_nobody = true;
    Outcome r = purge(write_config(store_), run);
    expect_failed(r, report("impossible de supprimer " + store_,
                            "Permission denied (os error 13)"));
    ASSERT_EQ(::chmod(at(c.locked).c_str(), 0755), 0);
    EXPECT_EQ(list_tree(store_), (std::vector<std::string>{"sub", "sub/f"}));

    ASSERT_EQ(::unlink((store_ + "/sub/f").c_str()), 0);
    ASSERT_EQ(::rmdir((store_ + "/sub").c_str()), 0);
    ASSERT_EQ(::rmdir(store_.c_str()), 0);
  }
}

// One open handle per level: a tree deeper than the descriptor limit fails
// part way and the store is not replaced.
TEST_F(StoreFaultTest, TreeDeeperThanDescriptorLimit) {
  make_dir(store_);
  write_file(store_ + "/top_file", "x");
  std::string deepest = store_;
  for (int level = 0; level < 100; ++level) {
    deepest += "/d";
    make_dir(deepest);
  }
  write_file(deepest + "/bottom", "x");
  const ino_t store_ino = lstat_of(store_)->st_ino;

  Invocation run;
  run.open_file_limit = 32;
  Outcome r = purge(write_config(store_), run);
  expect_failed(r, report("impossible de supprimer " + store_,
                          "Too many open files (os error 24)"));
  auto st = lstat_of(store_);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->st_ino, store_ino) << "not re-created";
  EXPECT_TRUE(is_real_dir(store_ + "/d")) << "the deep branch is still there";
  EXPECT_TRUE(lstat_of(deepest + "/bottom"));
}

}  // namespace
}  // namespace quorin::trees
