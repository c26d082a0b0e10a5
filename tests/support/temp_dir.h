// SPDX-License-Identifier: Apache-2.0
// Tests only: fresh temporary folders. Every test that touches the file
// system makes its own, so tests running side by side never meet; the
// folders sit under $QUORIN_TEST_ROOT when it is set (to run the suites on
// another file system) and under /tmp otherwise.
#pragma once

#include <string>
#include <string_view>

namespace quorin::testing_support {

// The parent of every temporary folder the tests make.
std::string test_root();

// A fresh directory under test_root(), removed with everything below it on
// destruction. The removal never follows a symbolic link, never crosses into
// another file system, and gives back permissions a case took away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Empty when the folder could not be made (the test has failed then).
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view rel) const;

 private:
  std::string prefix_;  // what the folder's path begins with
  std::string path_;
};

}  // namespace quorin::testing_support
