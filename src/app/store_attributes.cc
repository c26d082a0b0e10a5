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

// Both ACLs as `old` had them, or none: 0, or the first error number.
int restore_acls(int directory, const StoreAttributes& old) {
  if (const int error = restore_acl(directory, kAccessAcl, old.access_acl);
      error != 0) {
    return error;
  }
  return restore_acl(directory, kDefaultAcl, old.default_acl);
}

// 0, or the error number of the first change that failed.
int restore_on(int directory, const StoreAttributes& old) {
  const int owned =
      status_of([&] { return fchown(directory, old.owner, old.group); });
  if (owned == EPERM || owned == EINVAL) {
    // An ACL the holder's default ACL gave the new directory would let
    // the users it names in, however narrow the mode: a store the old one
    // never opened to them. The old store's own ACLs are not copied
    // either, so the store keeps none.
    if (const int error = restore_acls(directory, StoreAttributes{});
        error != 0) {
      return error;
    }
    const mode_t allowed = S_ISVTX | (0777 & ~current_umask());
    return status_of([&] { return fchmod(directory, old.mode & allowed); });
  }
  if (owned != 0) return owned;
  if (const int error = restore_acls(directory, old); error != 0) {
    return error;
  }
  return status_of([&] { return fchmod(directory, old.mode); });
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
  auto inherited = read_acl(directory, kDefaultAcl);
  if (!inherited) {
    return unexpected(SystemError::from_errno(inherited.error()));
  }
  attributes.access_acl = std::move(*access);
  attributes.default_acl = std::move(*inherited);
  return attributes;
}

expected<void, SystemError> restore_store_attributes(
    const std::string& path, const StoreAttributes& old) {
  const int directory = retry_on_eintr([&] {
    return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  });
  if (directory == -1) return unexpected(SystemError::from_errno(errno));
  int error = restore_on(directory, old);
  if (error == 0) error = sync_descriptor(directory);
  // A read-only descriptor loses nothing when its close fails.
  close(directory);
  if (error != 0) return unexpected(SystemError::from_errno(error));
  return {};
}

}  // namespace quorin
