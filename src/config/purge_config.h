// SPDX-License-Identifier: Apache-2.0
// PurgeConfig and the record mapping: the configuration text read as TOML,
// then the root table searched for `lancedb_path` while every other value is
// walked so that each number in the document must convert.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "base/expected.h"
#include "toml/faults/parse_error.h"

namespace quorin {

// The longest configuration text the reader takes: the tool stops reading
// the file just past it, and refuses a longer text whole with
// config_too_large(), as the reader itself would.
extern const std::size_t kMaxConfigSize;
[[nodiscard]] ConfigParseError config_too_large();

struct PurgeConfig {
  std::string lancedb_path;
};

// A fault shares the text rather than holding a copy.
[[nodiscard]] expected<PurgeConfig, ConfigParseError> parse_purge_config(
    const std::shared_ptr<const std::string>& text);

}  // namespace quorin
