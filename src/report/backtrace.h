// SPDX-License-Identifier: Apache-2.0
// Optional call-stack listings for failure reports. Capture is off unless the
// environment variable QUORIN_BACKTRACE is set to a value other than "" and
// "0"; the variable is read at the first capture and the answer holds for the
// rest of the run.
#pragma once

#include <optional>
#include <string>

namespace quorin {

// The frames of the calling stack, one per line, names demangled where the
// platform gives them; nothing when capture is off.
std::optional<std::string> capture_backtrace();

// Whether a value of QUORIN_BACKTRACE (null when unset) switches capture
// on: any value but "" and "0".
bool backtrace_switch_is_on(const char* value);

}  // namespace quorin
