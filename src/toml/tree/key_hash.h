// SPDX-License-Identifier: Apache-2.0
// The hash of a table's keys. It is seeded once per process, so that a
// document cannot be written to make every key of a table land in one
// bucket of the table index.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorin {

// Hashes a key with a seed chosen when the process starts, so a document
// cannot be written to make every key of a table land in one bucket.
struct KeyHash {
  std::size_t operator()(std::string_view key) const noexcept;
};

}  // namespace quorin
