// SPDX-License-Identifier: Apache-2.0
// Entries a path-based or shell-minded remover gets wrong: names with line
// feeds, bytes that are not UTF-8, names of the longest length a component
// may have, names that look like options or like "." and "..", paths longer
// than PATH_MAX, and things that are neither files nor directories. All of
// them are unlinked, and none of them is ever opened.

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "hostile.h"

namespace quorin::hostile {
namespace {

using trees::is_real_dir;
using trees::list_dir;
using trees::make_dir;

class OddEntriesTest : public trees::TreeTest {
 protected:
  void SetUp() override {
    make_dir(outside_);
    plant_canaries(outside_, 3);
    outside_before_ = snapshot(outside_);
    make_dir(store_);
    store_fd_ = open_dir(store_);
    ASSERT_TRUE(store_fd_.valid());
  }

  void expect_purged(const Outcome& r) const {
    EXPECT_EQ(ending(r, "impossible de supprimer " + store_), "status 0");
    EXPECT_EQ(r.out, "Base purgee: " + store_ + "\n");
    EXPECT_TRUE(is_real_dir(store_));
    EXPECT_EQ(list_dir(store_), std::vector<std::string>{});
    EXPECT_EQ(snapshot(outside_), outside_before_);
  }

  std::string store_ = at("store");
  std::string outside_ = at("outside");
  Snapshot outside_before_;
  Fd store_fd_;
};

// --- Names -------------------------------------------------------------------

struct NameCase {
  const char* label;
  std::string name;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

std::string repeat(std::string_view piece, std::size_t times) {
  std::string s;
  for (std::size_t i = 0; i < times; ++i) s += piece;
  return s;
}

const NameCase kNames[] = {
    {"line_feed", "\n"},
    {"line_feeds_inside", "a\nb\n"},
    {"carriage_return", "row\r"},
    {"control_bytes", "\x01\x1b[0m\x7f"},
    {"invalid_utf8", "\xff\xfe"},
    {"lone_continuation", "\x80\xbf"},
    {"truncated_sequence", "caf\xc3"},
    {"overlong_slash", "\xc0\xaf"},
    {"longest_ascii", repeat("x", 255)},
    {"longest_multibyte", repeat("\xc3\xa9", 127) + "z"},
    {"dash", "-"},
    {"option_like", "-rf"},
    {"double_dash", "--"},
    {"three_dots", "..."},
    {"dot_dot_name", "..a"},
    {"hidden", ".lance"},
    {"space", " "},
    {"glob", "*"},
    {"backslash", "\\"},
    {"tilde", "~"},
};

class OddNameTest : public OddEntriesTest,
                    public ::testing::WithParamInterface<NameCase> {};

// The name as a file, as a directory holding a file and a link of the same
// name, and as a link to the outside directory.
TEST_P(OddNameTest, EveryKindOfEntryWithTheNameGoes) {
  const std::string& name = GetParam().name;
  ASSERT_EQ(name.size() <= 255 && name.find('/') == std::string::npos, true);
  for (const char* dir : {"files", "dirs", "links"})
    ASSERT_EQ(::mkdirat(store_fd_.get(), dir, 0755), 0);
  Fd files = open_dir_at(store_fd_.get(), "files");
  Fd dirs = open_dir_at(store_fd_.get(), "dirs");
  Fd links = open_dir_at(store_fd_.get(), "links");
  Fd file(::openat(files.get(), name.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  ASSERT_TRUE(file.valid()) << std::strerror(errno);
  ASSERT_EQ(::mkdirat(dirs.get(), name.c_str(), 0755), 0);
  Fd inner = open_dir_at(dirs.get(), name.c_str());
  ASSERT_TRUE(inner.valid());
  Fd inner_file(::openat(inner.get(), name.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  ASSERT_TRUE(inner_file.valid());
  ASSERT_EQ(::mkdirat(inner.get(), (name.substr(0, 254) + "d").c_str(), 0755),
            0);
  ASSERT_EQ(::symlinkat(outside_.c_str(), links.get(), name.c_str()), 0);
  ASSERT_EQ(::symlinkat(outside_.c_str(), inner.get(),
                        (name.substr(0, 254) + "l").c_str()),
            0);

  expect_purged(purge(write_config(store_)));
}

INSTANTIATE_TEST_SUITE_P(Names, OddNameTest, ::testing::ValuesIn(kNames),
                         [](const ::testing::TestParamInfo<NameCase>& p) {
                           return std::string(p.param.label);
                         });

// Twenty levels of 255-byte names: the deepest entries lie more than 5000
// bytes below the store, beyond what any path handed to the system may be.
TEST_F(OddEntriesTest, PathsLongerThanPathMax) {
  constexpr std::size_t kLevels = 20;
  const std::string component = repeat("L", 255);
  Fd level(::fcntl(store_fd_.get(), F_DUPFD_CLOEXEC, 0));
  for (std::size_t i = 0; i < kLevels; ++i) {
    Fd file(::openat(level.get(), repeat("f", 255).c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    ASSERT_TRUE(file.valid());
    ASSERT_EQ(
        ::symlinkat(outside_.c_str(), level.get(), repeat("s", 255).c_str()),
        0);
    ASSERT_EQ(::mkdirat(level.get(), component.c_str(), 0755), 0);
    level = open_dir_at(level.get(), component.c_str());
    ASSERT_TRUE(level.valid());
  }
  ASSERT_GT(kLevels * (component.size() + 1), std::size_t{PATH_MAX});
  expect_purged(purge(write_config(store_)));
}

// --- File types --------------------------------------------------------------

struct NodeCase {
  const char* name;
  bool needs_root;
  mode_t type;
};

void PrintTo(const NodeCase& c, std::ostream* os) { *os << c.name; }

// A FIFO with no writer blocks whoever opens it for reading, so a tool that
// opened one would never finish; the watch below also catches an open of
// any other kind.
const NodeCase kNodes[] = {
    {"fifo", false, S_IFIFO},
    {"socket", false, S_IFSOCK},
    {"char_device", true, S_IFCHR},
    {"block_device", true, S_IFBLK},
};

class SpecialFileTest : public OddEntriesTest,
                        public ::testing::WithParamInterface<NodeCase> {};

// Makes the node; the device numbers are those of /dev/null and of a loop
// device, so opening either would succeed without blocking and only the
// watch can tell.
void make_node(const std::string& path, mode_t type) {
  switch (type) {
    case S_IFIFO:
      trees::make_fifo(path);
      return;
    case S_IFSOCK:
      trees::make_socket(path);
      return;
    case S_IFCHR:
      ASSERT_EQ(::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0)
          << std::strerror(errno);
      return;
    case S_IFBLK:
      ASSERT_EQ(::mknod(path.c_str(), S_IFBLK | 0600, makedev(7, 0)), 0)
          << std::strerror(errno);
      return;
  }
}

TEST_P(SpecialFileTest, UnlinkedWithoutBeingOpened) {
  const NodeCase& c = GetParam();
  if (c.needs_root && !trees::running_as_root())
    GTEST_SKIP() << "mknod of a device needs root";
  make_dir(store_ + "/sub");
  make_dir(store_ + "/sub/deeper");
  const std::vector<std::string> nodes = {
      store_ + "/node", store_ + "/sub/node", store_ + "/sub/deeper/node"};
  for (const std::string& node : nodes) make_node(node, c.type);
  for (const std::string& node : nodes) {
    auto st = trees::lstat_of(node);
    ASSERT_TRUE(st && (st->st_mode & S_IFMT) == c.type) << node;
  }

  Fd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_TRUE(watch.valid());
  std::vector<int> node_watches;
  for (const std::string& node : nodes) {
    const int wd = ::inotify_add_watch(watch.get(), node.c_str(), IN_OPEN);
    ASSERT_GE(wd, 0) << std::strerror(errno);
    node_watches.push_back(wd);
  }
  // The watch must see an open for its silence to mean anything; a socket
  // cannot be opened at all.
  if (c.type == S_IFCHR || c.type == S_IFBLK) {
    Fd probe(::open(nodes[0].c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (probe.valid()) {
      probe.reset();
      alignas(inotify_event) char buf[4096];
      ASSERT_GT(::read(watch.get(), buf, sizeof buf), 0)
          << "the watch missed an open";
    }
  }

  expect_purged(purge(write_config(store_)));

  alignas(inotify_event) char buf[4096];
  const ssize_t n = ::read(watch.get(), buf, sizeof buf);
  for (ssize_t at = 0; n > 0 && at < n;) {
    const auto* event = reinterpret_cast<const inotify_event*>(buf + at);
    EXPECT_FALSE(event->mask & IN_OPEN) << "the tool opened a " << c.name;
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
}

INSTANTIATE_TEST_SUITE_P(FileTypes, SpecialFileTest,
                         ::testing::ValuesIn(kNodes),
                         [](const ::testing::TestParamInfo<NodeCase>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace quorin::hostile
