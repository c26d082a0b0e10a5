// SPDX-License-Identifier: Apache-2.0
// Tests only: the base of the unit tests of the file-system steps. Each test
// gets a fresh temporary folder (removed afterwards, links never followed)
// and small builders that name paths relative to it; run_unprivileged runs
// a check as the user nobody, since permissions do not bind root, who runs
// CI.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace quorin::testing_support {

class TempTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    root_ = tmp_.path();
  }
  void TearDown() override {}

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

  TempDir tmp_;
  std::string root_;
};

// Runs `body` in a child; under root the child first hands `folder` to the
// user nobody and becomes that user. The child's exit status, or -1 / -2
// when the set-up or the child itself failed.
inline int run_unprivileged(const std::string& folder,
                            const std::function<int()>& body) {
  const bool root = running_as_root();
  const uid_t uid = nobody_uid();
  const gid_t gid = nobody_gid();
  if (root && chown(folder.c_str(), uid, gid) != 0) return -1;
  const int status = status_in_child([&] {
    if (root && (setgid(gid) != 0 || setuid(uid) != 0)) return 99;
    return body();
  });
  return status < 0 ? -2 : status;
}

}  // namespace quorin::testing_support
