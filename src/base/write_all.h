// SPDX-License-Identifier: Apache-2.0
// Writing a whole text to a descriptor, unbuffered: the failure report, the
// live count and the success line all write this way.
#pragma once

#include <string_view>

namespace quorin {

// Writes all of `bytes` to the descriptor, retrying interrupted and short
// writes. Returns 0 or the error number of the write that failed. It makes
// no call but write(2), so a signal handler may use it.
[[nodiscard]] int write_all(int fd, std::string_view bytes);

}  // namespace quorin
