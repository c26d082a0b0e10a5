// SPDX-License-Identifier: Apache-2.0
// Decoding of one key part of a key-value pair or header: bare keys checked
// byte by byte, quoted keys decoded like strings, multi-line keys refused and
// decoded all the same. Part of the assembly pass.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "toml/faults/fault_collector.h"
#include "toml/syntax/grammar.h"
#include "toml/tree/text_store.h"

namespace quorin {

// `token` is the key part's text as written (empty for a placeholder) and
// `base` its offset in the whole text, added to every fault position.
// `scratch` is decode_string's reused buffer.
std::string_view decode_key(std::string_view token, Quoting quoting,
                            std::size_t base, FaultCollector& faults,
                            TextStore& store, std::string& scratch);

}  // namespace quorin
