// SPDX-License-Identifier: Apache-2.0
// What tests look at inside an Arena: how much it took from the heap.
#pragma once

#include <cstddef>

#include "toml/tree/arena.h"

namespace quorin {

struct ArenaTesting {
  // Bytes taken from the heap so far, blocks and large runs alike.
  static std::size_t heap_bytes(const Arena& arena) { return arena.heap_bytes_; }
};

}  // namespace quorin
