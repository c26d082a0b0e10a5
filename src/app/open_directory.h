// SPDX-License-Identifier: Apache-2.0
// The purge's one way of opening a directory: read-only, as a directory,
// closed on exec, an interrupted open repeated. The steps differ only in
// whether a final link may be followed.
#pragma once

#include <fcntl.h>

#include "base/eintr.h"

namespace quorin {

enum class FinalLink {
  kRefuse,  // a link there fails the open (ELOOP): the removal's walk and
            // the hand-over to the new store never act through one
  kFollow,  // the syncs name holders as the creation did, links and all
};

// A descriptor, or -1 with errno set. `at` is a directory descriptor or
// AT_FDCWD, as for openat.
[[nodiscard]] inline int open_directory(int at, const char* path,
                                        FinalLink final_link) {
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC |
                    (final_link == FinalLink::kRefuse ? O_NOFOLLOW : 0);
  return retry_on_eintr([&] { return openat(at, path, flags); });
}

}  // namespace quorin
