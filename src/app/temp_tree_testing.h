// Tests only: a fresh temporary folder per test for the file-system steps,
// with the small builders their trees need, and a way to run a check as an
// unprivileged user (permissions do not bind root, who runs CI).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace quorin::testing_support {

class TempTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quorin_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    // remove_all does not follow links, so link targets outside survive.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::string path(const std::string& relative) const {
    return root_ + "/" + relative;
  }
  std::string write_file(const std::string& relative,
                         const std::string& bytes) const {
    std::ofstream(path(relative), std::ios::binary) << bytes;
    return path(relative);
  }
  void make_file(const std::string& relative) const {
    write_file(relative, "content");
  }
  void make_dir(const std::string& relative) const {
    ASSERT_EQ(mkdir(path(relative).c_str(), 0755), 0) << relative;
  }
  void make_link(const std::string& target, const std::string& relative) const {
    ASSERT_EQ(symlink(target.c_str(), path(relative).c_str()), 0) << relative;
  }
  bool present(const std::string& relative) const {
    struct stat status;
    return lstat(path(relative).c_str(), &status) == 0;
  }

  std::string root_;
};

// Runs `body` in a child; under root the child first hands `folder` to the
// user "nobody" and becomes that user. The child's exit status, or -1 / -2
// when the set-up or the child itself failed.
inline int run_unprivileged(const std::string& folder,
                            const std::function<int()>& body) {
  const bool root = geteuid() == 0;
  if (root && chown(folder.c_str(), 65534, 65534) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    if (root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
    _exit(body());
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -2;
  return WEXITSTATUS(status);
}

}  // namespace quorin::testing_support
