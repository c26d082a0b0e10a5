// SPDX-License-Identifier: Apache-2.0
// The four string decoders: basic, literal, multi-line basic and multi-line
// literal, each one forward walk over its token. The decoded text stays a
// view of the token until an escape, a dropped line end or a dropped quote
// forces a new text, built in a scratch buffer the caller reuses for every
// token; the TextStore keeps a copy of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "toml/faults/fault_collector.h"
#include "toml/syntax/grammar.h"
#include "toml/tree/text_store.h"

namespace quorin {

// `token` is the whole string token, quotes included; `quoting` is not
// kUnquoted; `base` is the token's offset in the whole text.
// `scratch` holds nothing of use between calls; only its storage is reused.
std::string_view decode_string(std::string_view token, Quoting quoting,
                               std::size_t base, FaultCollector& faults,
                               TextStore& store, std::string& scratch);

}  // namespace quorin
