// SPDX-License-Identifier: Apache-2.0
// The failure report on standard error and the process's exit statuses.
#pragma once

#include <string_view>

#include "report/error_chain.h"

namespace quorin {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitAbnormal = 101;

// Writes "Error: ", the chain's rendering and a line break to descriptor 2,
// unbuffered, stopping at the first write that fails (EBADF counts as
// written). Returns kExitFailure whatever happened to the writes.
int report_failure(ErrorChain chain);

// The diagnostic of an abnormal stop: "quorin-purge: ", the failure and a
// line break, in one write to standard error whose failure is ignored. It
// makes no ErrorChain and no "Error: " report. Returns kExitAbnormal.
int report_abnormal_stop(std::string_view what);

}  // namespace quorin
