// SPDX-License-Identifier: Apache-2.0
// Removal of the store directory with everything below it. Symbolic links are
// unlinked, never followed: every directory is opened relative to its parent
// with O_NOFOLLOW, so a link swapped in during the walk is never entered. The
// walk holds one open handle per level and keeps its own stack of levels, so
// a very deep tree cannot overflow the process stack.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "app/store_attributes.h"
#include "base/expected.h"
#include "report/system_error.h"

namespace quorin {

class LiveCount;

// `own_status` is the path's own status (lstat, links not followed), which
// the caller has just queried for its probe; the removal starts from it
// rather than asking again. Every entry the walk removes, the top included,
// is counted on `live_count` when one is given.
//
// When `kept` is given and the path is a real directory, it receives that
// directory's attributes, read through the descriptor the walk opened it
// with and before anything in it is removed; a failure to read them ends
// the removal there, with nothing touched. A path that is a link leaves
// `kept` empty: the link's target lends nothing.
[[nodiscard]] expected<void, SystemError> remove_tree(
    const std::string& path, const struct stat& own_status,
    LiveCount* live_count = nullptr,
    std::optional<StoreAttributes>* kept = nullptr);

}  // namespace quorin
