// SPDX-License-Identifier: Apache-2.0
#include "base/write_all.h"

#include <errno.h>
#include <unistd.h>

#include <cstddef>

#include "base/eintr.h"

namespace quorin {

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = retry_on_eintr(
        [&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (written < 0) return errno;
    // A descriptor that takes nothing would otherwise be retried forever.
    if (written == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace quorin
