// SPDX-License-Identifier: Apache-2.0
// Who may use the store: its owner, group, mode and POSIX ACLs, taken from
// the old store before the removal and given to the new one after the
// re-creation. A purge run with sudo would otherwise hand the service back
// a store owned by root, mode 0755: one it can no longer write, and one
// every local user can read once it writes again.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "base/expected.h"
#include "report/system_error.h"

namespace quorin {

struct StoreAttributes {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;  // the permission bits, setuid, setgid and sticky
  // The raw values of system.posix_acl_access and system.posix_acl_default,
  // as the kernel stores them; none where the store had none, or where its
  // file system keeps no ACLs.
  std::optional<std::string> access_acl;
  std::optional<std::string> default_acl;
};

// The attributes of the directory open on `directory`: read through the
// descriptor the removal holds, never by a second lookup of the path, so a
// directory swapped in meanwhile lends nothing.
[[nodiscard]] expected<StoreAttributes, SystemError> read_store_attributes(
    int directory);

// Gives the directory just created at `path` the old store's attributes,
// through a descriptor of its own (a link swapped in is refused), and
// syncs it, so they are on disk with it. Owner and group come first, then
// the ACLs, then the mode, so no later change can clear a bit just set.
//
// Where the run may not give the owner back (EPERM: it is not privileged;
// EINVAL: the owner has no mapping here), the store stays the run's, no
// ACL is copied and any it inherited from its holder's default ACL is
// removed, and its mode is narrowed to the bits that both the old mode and
// 0777 less the umask allow, keeping the old sticky bit: it never grants
// more than the old store did. Any other failure is returned.
[[nodiscard]] expected<void, SystemError> restore_store_attributes(
    const std::string& path, const StoreAttributes& old);

}  // namespace quorin
