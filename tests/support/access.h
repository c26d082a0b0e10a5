// SPDX-License-Identifier: Apache-2.0
// Tests only: who may use a directory, as the purge must hand it back: its
// owner, group, mode bits with setgid and sticky, and the raw values of its
// POSIX ACLs, compared byte for byte. Failure messages show the ACLs as
// entries, not bytes.
#pragma once

#include <sys/types.h>

#include <optional>
#include <ostream>
#include <string>

namespace quorin::testing_support {

inline constexpr const char* kAccessAclName = "system.posix_acl_access";
inline constexpr const char* kDefaultAclName = "system.posix_acl_default";

struct Access {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;  // the low 12 bits of st_mode
  // None where the directory has no such ACL or its file system keeps none.
  std::optional<std::string> access_acl;
  std::optional<std::string> default_acl;

  bool operator==(const Access&) const = default;
};

void PrintTo(const Access& access, std::ostream* os);

// What `path` holds, links not followed; nullopt (and a test failure) when
// it cannot be read.
std::optional<Access> access_of(const std::string& path);

// The raw value of one ACL of `path`, links not followed; none when there
// is none.
std::optional<std::string> acl_of(const std::string& path, const char* name);

// "user::rwx,user:4242:r-x,..." for a raw ACL value, "none" without one.
std::string describe_acl(const std::optional<std::string>& raw);

// Whether the file system under `path` keeps POSIX ACLs.
bool keeps_acls(const std::string& path);

}  // namespace quorin::testing_support
