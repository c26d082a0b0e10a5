// SPDX-License-Identifier: Apache-2.0
// Stores on a file system mounted read-only: the first unlink fails, the
// report says so, and not one entry is gone. A store that does not exist
// below a read-only mount cannot be re-created.

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "hostile.h"

namespace quorin::hostile {
namespace {

using trees::make_dir;
using trees::write_file;

constexpr const char* kReadOnly = "Read-only file system (os error 30)";

// Fills `store` with a little of everything: files, nested directories, a
// link, a FIFO.
void populate(const std::string& store) {
  write_file(store + "/data.lance", "rows");
  make_dir(store + "/_versions");
  write_file(store + "/_versions/1.manifest", "v1");
  make_dir(store + "/_versions/deep");
  write_file(store + "/_versions/deep/leaf", "x");
  trees::make_symlink("/nonexistent", store + "/link");
  trees::make_fifo(store + "/fifo");
}

struct ReadOnlyCase {
  const char* name;
  // Where the tmpfs goes, and the store path, relative to the test's
  // temporary directory.
  const char* mount_point;
  const char* store;
  // Whether the store exists (and is populated) before the run.
  bool populated;
  // "supprimer" or "recreer": the step that fails.
  const char* step;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << c.name; }

const ReadOnlyCase kCases[] = {
    {"store_below_mount", "ro", "ro/store", true, "supprimer"},
    {"store_is_mount_point", "ro", "ro", true, "supprimer"},
    {"missing_store_below_mount", "ro", "ro/a/b/store", false, "recreer"},
};

class MountTest : public trees::TreeTest {
 protected:
  void SetUp() override {
    if (!trees::running_as_root()) GTEST_SKIP() << "mounting needs root";
  }
};

class ReadOnlyTest : public MountTest,
                     public ::testing::WithParamInterface<ReadOnlyCase> {};

TEST_P(ReadOnlyTest, FailsWithNothingRemoved) {
  const ReadOnlyCase& c = GetParam();
  const std::string mount_point = at(c.mount_point);
  const std::string store = at(c.store);
  make_dir(mount_point);
  TmpfsMount mount;
  if (!mount.mount(mount_point)) GTEST_SKIP() << "tmpfs mount refused";
  if (c.populated) {
    if (store != mount_point) make_dir(store);
    populate(store);
  }
  ASSERT_TRUE(mount.make_read_only());
  const Snapshot before = snapshot(mount_point);

  Outcome r = purge(write_config(store));
  const std::string top = std::string("impossible de ") + c.step + " " + store;
  EXPECT_EQ(ending(r, top), std::string("status 1: ") + kReadOnly);
  EXPECT_EQ(r.err, trees::report(top, kReadOnly));
  EXPECT_EQ(snapshot(mount_point), before);
}

INSTANTIATE_TEST_SUITE_P(Mounts, ReadOnlyTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ReadOnlyCase>& p) {
                           return std::string(p.param.name);
                         });

// A read-only mount deep inside an otherwise writable store: the walk
// descends into it and stops at its first entry; what lies on the mount
// stays whole.
TEST_F(MountTest, ReadOnlyMountInsideTheStore) {
  const std::string store = at("store");
  make_dir(store);
  make_dir(store + "/rw");
  write_file(store + "/rw/file", "x");
  make_dir(store + "/ro");
  TmpfsMount mount;
  if (!mount.mount(store + "/ro")) GTEST_SKIP() << "tmpfs mount refused";
  populate(store + "/ro");
  ASSERT_TRUE(mount.make_read_only());
  const Snapshot before = snapshot(store + "/ro");

  Outcome r = purge(write_config(store));
  EXPECT_EQ(r.err, trees::report("impossible de supprimer " + store, kReadOnly))
      << r;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(snapshot(store + "/ro"), before);
}

}  // namespace
}  // namespace quorin::hostile
