// SPDX-License-Identifier: Apache-2.0
#include "app/probe.h"

#include <errno.h>
#include <sys/stat.h>

#include "app/path_text.h"
#include "base/eintr.h"

namespace quorin {
namespace {

// 0, or the error number of the status query; interrupted ones repeat.
int query(const char* path, struct stat& status, bool follow) {
  const int result = retry_on_eintr(
      [&] { return follow ? stat(path, &status) : lstat(path, &status); });
  return result == 0 ? 0 : errno;
}

// The failures that mean the path names nothing there; every other one
// leaves its presence unknown.
bool means_absent(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case ELOOP:
    case ENAMETOOLONG:
      return true;
    default:
      return false;
  }
}

}  // namespace

expected<StoreProbe, SystemError> path_exists(const std::string& path) {
  StoreProbe probe;
  if (!check_path_text(path)) return probe;
  // One query serves unless the path ends in a link: whatever does not end
  // in a link resolves the same either way, and a path that fails without
  // following its end fails the same way following it.
  if (const int error = query(path.c_str(), probe.own, false); error != 0) {
    if (means_absent(error)) return probe;
    return unexpected(SystemError::from_errno(error));
  }
  if (!S_ISLNK(probe.own.st_mode)) {
    probe.followed = probe.own;
  } else if (const int error = query(path.c_str(), probe.followed, true);
             error != 0) {
    if (means_absent(error)) return probe;
    return unexpected(SystemError::from_errno(error));
  }
  probe.present = true;
  return probe;
}

expected<bool, SystemError> is_filesystem_root(const struct stat& target) {
  struct stat root = {};
  if (const int error = query("/", root, true); error != 0) {
    return unexpected(SystemError::from_errno(error));
  }
  return target.st_dev == root.st_dev && target.st_ino == root.st_ino;
}

}  // namespace quorin
