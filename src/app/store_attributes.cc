// SPDX-License-Identifier: Apache-2.0
#include "app/store_attributes.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

#include "app/open_directory.h"
#include "app/path_text.h"
#include "app/sync_dirs.h"
#include "base/eintr.h"

namespace quorin {
namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr const char* kDefaultAcl = "system.posix_acl_default";
// Most ACLs are a few entries of 8 bytes; a larger one is measured first.
constexpr std::size_t kFirstAclRoom = 256;

// The store has no such ACL, or its file system keeps none.
bool means_no_acl(int error) {
  return error == ENODATA || error == EOPNOTSUPP;
}

// The raw value of one ACL, none, or the error number that stands in the
// way of knowing.
expected<std::optional<std::string>, int> read_acl(int directory,
                                                   const char* name) {
  std::string value(kFirstAclRoom, '\0');
  for (;;) {
    const ssize_t got = retry_on_eintr([&] {
      return fgetxattr(directory, name, value.data(), value.size());
    });
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return std::optional<std::string>(std::move(value));
    }
    const int error = errno;
    if (means_no_acl(error)) return std::optional<std::string>();
    if (error != ERANGE) return unexpected(error);
    // It grew past the room given: ask its size, and read again, since it
    // may change between the two calls.
    const ssize_t size = retry_on_eintr(
        [&] { return fgetxattr(directory, name, nullptr, 0); });
    if (size < 0) {
      if (means_no_acl(errno)) return std::optional<std::string>();
      return unexpected(errno);
    }
    // The room only grows, so a value that keeps changing cannot keep the
    // read going for ever.
    value.assign(std::max(value.size() * 2, static_cast<std::size_t>(size) + 1),
                 '\0');
  }
}

// 0, or the error number of the call.
template <class Call>
int status_of(Call call) {
  return retry_on_eintr(call) == 0 ? 0 : errno;
}

// Puts the old ACL in place, or takes away one the new directory inherited
// from its holder's default ACL where the old store had none.
int restore_acl(int directory, const char* name,
                const std::optional<std::string>& value) {
  if (value) {
    return status_of([&] {
      return fsetxattr(directory, name, value->data(), value->size(), 0);
    });
  }
  const int error =
      status_of([&] { return fremovexattr(directory, name); });
  return means_no_acl(error) ? 0 : error;
}

// The umask, read the only way the system offers: by setting it and
// putting it back. The run has one thread, so nothing creates a file with
// the mask changed in between.
mode_t current_umask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// 0, or the error number of the first change that failed.
int restore_on(int directory, const StoreAttributes& old) {
  const int owned =
      status_of([&] { return fchown(directory, old.owner, old.group); });
  const bool kept_by_run = owned == EPERM || owned == EINVAL;
  if (owned != 0 && !kept_by_run) return owned;
  // A store the run keeps takes no ACL from the old one, and keeps none it
  // inherited from its holder's default ACL either: those name users the
  // old store may never have let in, and its mode alone then says who may.
  const std::optional<std::string> none;
  if (const int error = restore_acl(directory, kAccessAcl,
                                    kept_by_run ? none : old.access_acl);
      error != 0) {
    return error;
  }
  if (const int error = restore_acl(directory, kDefaultAcl,
                                    kept_by_run ? none : old.default_acl);
      error != 0) {
    return error;
  }
  const mode_t mode =
      kept_by_run ? old.mode & (S_ISVTX | (0777 & ~current_umask()))
                  : old.mode;
  return status_of([&] { return fchmod(directory, mode); });
}

}  // namespace

expected<StoreAttributes, SystemError> read_store_attributes(int directory) {
  struct stat status = {};
  if (retry_on_eintr([&] { return fstat(directory, &status); }) != 0) {
    return unexpected(SystemError::from_errno(errno));
  }
  StoreAttributes attributes;
  attributes.owner = status.st_uid;
  attributes.group = status.st_gid;
  attributes.mode = status.st_mode & 07777;
  auto access = read_acl(directory, kAccessAcl);
  if (!access) return unexpected(SystemError::from_errno(access.error()));
  auto defaults = read_acl(directory, kDefaultAcl);
  if (!defaults) return unexpected(SystemError::from_errno(defaults.error()));
  attributes.access_acl = std::move(*access);
  attributes.default_acl = std::move(*defaults);
  return attributes;
}

expected<void, SystemError> restore_store_attributes(
    const std::string& path, const StoreAttributes& old) {
  // Named by its last real component, so that a link swapped in for the
  // new directory is refused even where the path ends in "/" or "/.":
  // what is handed over must go to the directory the purge made, never to
  // whatever a link points at.
  const std::string named(final_component_of(path));
  const int directory =
      open_directory(AT_FDCWD, named.c_str(), FinalLink::kRefuse);
  if (directory == -1) return unexpected(SystemError::from_errno(errno));
  int error = restore_on(directory, old);
  if (error == 0) error = sync_descriptor(directory);
  // A read-only descriptor loses nothing when its close fails.
  close(directory);
  if (error != 0) return unexpected(SystemError::from_errno(error));
  return {};
}

}  // namespace quorin
