// SPDX-License-Identifier: Apache-2.0
// PurgeConfig and the record mapping: the configuration text read as TOML,
// then the root table searched for `lancedb_path` while every other value is
// walked so that each number in the document must convert.
#pragma once

#include <memory>
#include <string>

#include "toml/faults/parse_error.h"
#include "base/expected.h"

namespace quorin {

struct PurgeConfig {
  std::string lancedb_path;
};

// A fault shares the text rather than holding a copy.
[[nodiscard]] expected<PurgeConfig, ConfigParseError> parse_purge_config(
    const std::shared_ptr<const std::string>& text);

}  // namespace quorin
