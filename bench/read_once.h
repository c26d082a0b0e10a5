// SPDX-License-Identifier: Apache-2.0
// One read of a configuration text the way the tool does it, shared by the
// benchmarks: parse_purge_config on the shared text, and a refused text has
// its fault rendered as the user would see it.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "config/purge_config.h"

namespace quorin::bench {

// Whether the text was accepted.
inline bool read_as_the_tool_does(
    const std::shared_ptr<const std::string>& text) {
  auto config = parse_purge_config(text);
  if (config) {
    benchmark::DoNotOptimize(config->lancedb_path.data());
    return true;
  }
  const std::string shown = config.error().render_to_string();
  benchmark::DoNotOptimize(shown.data());
  return false;
}

}  // namespace quorin::bench
