// SPDX-License-Identifier: Apache-2.0
// The purge sequence: read, parse, check, probe, remove, re-create. Each step
// that fails wraps its error at once in the French context message naming
// the path concerned.
#pragma once

#include <string>

#include "base/expected.h"
#include "report/error_chain.h"

namespace quorin {

inline constexpr const char* kDefaultConfigPath = "config_quorin.toml";
inline constexpr unsigned kStoreDirMode = 0777;

// The store path, purged and re-created, or the failure that ended the run.
[[nodiscard]] expected<std::string, ErrorChain> run_purge(
    const std::string& config_path);

// The whole program after start-up: arguments, purge, report, success line.
// Returns the exit status.
int purge_main(int argc, char** argv);

}  // namespace quorin
