// SPDX-License-Identifier: Apache-2.0
// The tool refuses a store path that names the root directory. A purge of
// "/" must never be tried for real, so these cases run the tool inside a
// chroot jail built in a temporary directory, as the unprivileged user: even
// a tool without the guard could only reach the jail, and only what nobody
// may remove there.

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace quorin::trees {
namespace {

namespace fs = std::filesystem;

constexpr const char* kJailedTool = "/bin/quorin-purge";

// Every absolute path in ldd's listing: the loader and the libraries.
std::vector<std::string> shared_libraries(const std::string& program) {
  Invocation run;
  run.program = "/usr/bin/ldd";
  run.args = {program};
  run.env = base_environment();
  Outcome r = run_tool(run);
  std::vector<std::string> paths;
  if (!r.exited || r.status != 0) return paths;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    size_t start = line.find("=> /");
    start = start == std::string::npos ? line.find('/') : start + 3;
    if (start == std::string::npos) continue;
    size_t end = line.find(" (", start);
    paths.push_back(line.substr(start, end - start));
  }
  return paths;
}

class RootGuardTest : public TreeTest {
 protected:
  void SetUp() override {
    if (!running_as_root()) GTEST_SKIP() << "chroot needs root";
    make_dir(jail_, 0755);
    // The jail's root and the canaries belong to nobody, so a tool without
    // the guard could really remove them and the loss would show.
    ASSERT_EQ(::chown(jail_.c_str(), nobody_uid(), nobody_gid()), 0);
    copy_into_jail(kPurgeBin, kJailedTool);
    std::vector<std::string> libs = shared_libraries(kPurgeBin);
    ASSERT_FALSE(libs.empty()) << "ldd listed nothing";
    for (const std::string& lib : libs) copy_into_jail(lib, lib);
    // A sanitizer runtime reads /proc about itself; a read-only one is all
    // it needs, and nothing there can be removed through it.
    const bool sanitized = std::any_of(libs.begin(), libs.end(), [](auto& l) {
      return l.find("libasan") != std::string::npos ||
             l.find("libubsan") != std::string::npos;
    });
    if (sanitized) {
      make_dir(jail_ + "/proc", 0555);
      ASSERT_EQ(::mount("proc", (jail_ + "/proc").c_str(), "proc",
                        MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr),
                0)
          << std::strerror(errno);
      proc_mounted_ = true;
    }

    write_file(jail_ + "/canary", "alive");
    make_dir(jail_ + "/keep");
    write_file(jail_ + "/keep/canary", "alive");
    make_dir(jail_ + "/store");
    write_file(jail_ + "/store/f", "x");
    for (const char* rel :
         {"/canary", "/keep", "/keep/canary", "/store", "/store/f"})
      ASSERT_EQ(::lchown((jail_ + rel).c_str(), nobody_uid(), nobody_gid()), 0);
    ASSERT_FALSE(HasFailure());
  }

  void TearDown() override {
    if (proc_mounted_ && ::umount2((jail_ + "/proc").c_str(), MNT_DETACH) != 0)
      ADD_FAILURE() << "umount proc: " << std::strerror(errno);
  }

  // Copies the file's content to the same path inside the jail.
  void copy_into_jail(const std::string& from, const std::string& to) {
    const fs::path dest = jail_ + to;
    std::error_code ec;
    fs::create_directories(dest.parent_path(), ec);
    ASSERT_FALSE(ec) << dest << ": " << ec.message();
    fs::copy_file(from, dest, fs::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << from << ": " << ec.message();
    ASSERT_EQ(::chmod(dest.c_str(), 0755), 0);
  }

  Outcome purge_in_jail(std::string_view store) const {
    write_file(jail_ + "/purge.toml", config_for(store));
    Invocation run;
    run.root = jail_;
    run.program = kJailedTool;
    run.argv = std::vector<std::string>{kJailedTool, "/purge.toml"};
    run.as_nobody = true;
    run.env = base_environment();
    return run_tool(run);
  }

  void expect_jail_intact() const {
    EXPECT_EQ(read_file(jail_ + "/canary"), "alive");
    EXPECT_EQ(read_file(jail_ + "/keep/canary"), "alive");
    EXPECT_TRUE(lstat_of(jail_ + kJailedTool));
  }

  std::string jail_ = at("jail");
  bool proc_mounted_ = false;
};

// The jail works: an ordinary store inside it is purged as usual.
TEST_F(RootGuardTest, OrdinaryStoreInsideJailIsPurged) {
  Outcome r = purge_in_jail("/store");
  EXPECT_EQ(r.status, 0) << r;
  EXPECT_EQ(r.out, "Base purgee: /store\n") << r;
  EXPECT_EQ(r.err, "") << r;
  EXPECT_EQ(list_dir(jail_ + "/store"), std::vector<std::string>{});
  expect_jail_intact();
}

// Every spelling of the root, written or reached through "..", is refused
// before anything is touched.
TEST_F(RootGuardTest, RootIsRefusedHoweverWritten) {
  const char* spellings[] = {"/", "//", "///", "/..", "/./", "/store/.."};
  for (const char* path : spellings) {
    SCOPED_TRACE(path);
    Outcome r = purge_in_jail(path);
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_EQ(r.out, "") << r;
    EXPECT_EQ(r.err,
              std::string("Error: refus de purger la racine du systeme: ") +
                  path + "\n")
        << r;
    expect_jail_intact();
    EXPECT_EQ(list_dir(jail_ + "/store"), std::vector<std::string>{"f"});
  }
}

}  // namespace
}  // namespace quorin::trees
