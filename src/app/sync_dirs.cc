// SPDX-License-Identifier: Apache-2.0
#include "app/sync_dirs.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/open_directory.h"
#include "app/path_text.h"
#include "base/eintr.h"

namespace quorin {
namespace {

// Whether a directory whose open was denied stands there, reachable, so
// that what was denied is reading it. A denied search on the way to it
// means the path no longer leads where the creation went, which is no
// condition to pass over.
bool only_unreadable(const char* path) {
  struct stat status = {};
  const int result = retry_on_eintr([&] { return stat(path, &status); });
  return result == 0 && S_ISDIR(status.st_mode);
}

// 0 when the directory's entries are on disk or cannot be asked for there,
// else the error that stands in the way.
//
// Only EINVAL and EACCES are passed over. Every other error fails the run,
// EROFS included: a creation in the directory has just succeeded, so the
// file system was writable a moment ago; a remount read-only in between
// would have flushed it, but a file system that turned read-only on an
// error (ext4's errors=remount-ro, a shut-down xfs) has not, and the two
// cannot be told apart here. EIO and ENOSPC mean the changes may be lost;
// an open that fails for want of descriptors or memory leaves the sync
// undone. A failed fsync is not retried: the kernel may report a write
// error once and call the next attempt clean.
int sync_one(const std::string& directory) {
  const int fd = open_directory(AT_FDCWD, directory.c_str(), FinalLink::kFollow);
  if (fd == -1) {
    const int error = errno;
    return error == EACCES && only_unreadable(directory.c_str()) ? 0 : error;
  }
  const int error = sync_descriptor(fd);
  // A read-only descriptor loses nothing when its close fails.
  close(fd);
  return error;
}

}  // namespace

// An interrupted fsync has reported no write error, so asking again asks
// for the same thing; any error it did report is final.
int sync_descriptor(int fd) {
  const int result = retry_on_eintr([&] { return fsync(fd); });
  if (result == 0) return 0;
  return errno == EINVAL ? 0 : errno;
}

expected<void, SystemError> sync_directories(
    const std::vector<std::string>& directories) {
  for (const std::string& directory : directories) {
    if (auto checked = check_path_text(directory); !checked) return checked;
    const int error = sync_one(directory);
    if (error != 0) return unexpected(SystemError::from_errno(error));
  }
  return {};
}

}  // namespace quorin
