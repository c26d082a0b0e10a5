// SPDX-License-Identifier: Apache-2.0
// The tool's one answer to a system call that a signal interrupted before
// it did anything: make the call again. Every call that may be
// interrupted goes through retry_on_eintr, so no caller sees EINTR.
#pragma once

#include <errno.h>

namespace quorin {

// Calls `call` until it gives something other than -1 with errno EINTR,
// and returns what it gave last, errno as that call left it. `call`
// returns the system call's own result (an int, a descriptor, a count).
template <class Call>
[[nodiscard]] auto retry_on_eintr(Call call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

}  // namespace quorin
