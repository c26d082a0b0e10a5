// SPDX-License-Identifier: Apache-2.0
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/file_tree.h"

namespace quorin::testing_support {
namespace {

constexpr std::string_view kFolderStem = "quorin-test.";

// Depth is bounded: past PATH_MAX the status query fails and the descent
// stops there.
// NOLINTNEXTLINE(misc-no-recursion)
void scrub(const std::string& path, dev_t device) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlink(path.c_str());
    return;
  }
  // A mount a failed case left behind is not ours to empty.
  if (st.st_dev != device) return;
  ::chmod(path.c_str(), 0700);
  std::vector<std::string> names = list_dir(path);
  for (const std::string& name : names) scrub(path + "/" + name, device);
  ::rmdir(path.c_str());
}

}  // namespace

std::string test_root() {
  const char* chosen = std::getenv("QUORIN_TEST_ROOT");
  std::string root = chosen != nullptr && *chosen != '\0' ? chosen : "/tmp";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

TempDir::TempDir() {
  const std::string root = test_root();
  prefix_ = (root == "/" ? "" : root) + "/" + std::string(kFolderStem);
  std::string pattern = prefix_ + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
    return;
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // Only ever a directory this object made.
  if (path_.size() <= prefix_.size() || !path_.starts_with(prefix_) ||
      path_.find("/..") != std::string::npos)
    return;
  struct stat st;
  if (::lstat(path_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  scrub(path_, st.st_dev);
}

std::string TempDir::operator/(std::string_view rel) const {
  std::string p = path_;
  if (!rel.empty()) {
    p += '/';
    p += rel;
  }
  return p;
}

}  // namespace quorin::testing_support
