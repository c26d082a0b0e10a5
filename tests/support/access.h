// SPDX-License-Identifier: Apache-2.0
// Tests only: who may use a directory, as the purge must hand it back: its
// owner, group, mode bits with setgid and sticky, and the raw values of its
// POSIX ACLs, compared byte for byte. The ACLs are built as raw values too,
// so no ACL tool is needed; failure messages show them as entries.
#pragma once

#include <sys/types.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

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

// The raw value of a whole ACL written as getfacl shows one, short tags and
// no comments: "u::rwx,u:4242:r-x,g::r-x,m::r-x,o::---". Entries may come
// in any order; the kernel's own order is made. A malformed text fails the
// test.
std::string acl_from_text(std::string_view text);

// Sets the ACL `name` of `path` to `raw`; 0 or the error number.
int set_acl(const std::string& path, const char* name, const std::string& raw);

// A raw ACL value in the text acl_from_text reads, "none" without one.
std::string describe_acl(const std::optional<std::string>& raw);

// Whether the file system under `path` keeps POSIX ACLs.
bool keeps_acls(const std::string& path);

}  // namespace quorin::testing_support
