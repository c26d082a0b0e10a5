// SPDX-License-Identifier: Apache-2.0
// The probe of the store path before the removal, and the guard that keeps
// the purge off the root. Each answers only what it could find out: a
// status query that fails for a reason that says nothing about the path's
// presence (an I/O error, a stale handle, no memory) is a failure of its
// own, never taken as "absent" or "not the root".
#pragma once

#include <sys/stat.h>

#include <string>

#include "base/expected.h"
#include "report/system_error.h"

namespace quorin {

// The store path's status, with links followed and not.
struct StoreProbe {
  bool present = false;       // the path, links followed, names something
  struct stat own = {};       // its own status (lstat), when present
  struct stat followed = {};  // what it resolves to, when present
};

// Present, or absent when the path cannot name anything: not found (also
// behind a dangling link), a file where a directory should be, permission
// denied on an ancestor, a loop of links, a name too long, a NUL in the
// path. Any other failure of the status query is returned. Interrupted
// queries are repeated.
[[nodiscard]] expected<StoreProbe, SystemError> path_exists(
    const std::string& path);

// Whether `target` is the directory "/" names, or the failure of the
// query of "/".
[[nodiscard]] expected<bool, SystemError> is_filesystem_root(
    const struct stat& target);

}  // namespace quorin
