// SPDX-License-Identifier: Apache-2.0
// Making the purge's changes to directories durable before its success is
// reported: the entries a removal took out and a creation put in reach the
// disk only with the directory that holds them.
#pragma once

#include <string>
#include <vector>

#include "base/expected.h"
#include "report/system_error.h"

namespace quorin {

// Syncs each directory once, in the order given (open read-only, fsync,
// close), and stops at the first failure, which is returned: a change the
// disk may not hold is never taken for durable. Interrupted calls are
// repeated. Two conditions pass a directory over without a failure,
// because nothing could be asked of the disk there: a file system that
// cannot sync a directory (fsync gives EINVAL), and a directory that may
// be written and searched but not read (its open gives EACCES).
[[nodiscard]] expected<void, SystemError> sync_directories(
    const std::vector<std::string>& directories);

// Syncs the directory open on `fd`: 0 once its entries and attributes are
// on disk, or when its file system cannot sync a directory (EINVAL), else
// the error number. Interrupted calls are repeated.
[[nodiscard]] int sync_descriptor(int fd);

}  // namespace quorin
