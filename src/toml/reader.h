// SPDX-License-Identifier: Apache-2.0
// The TOML reader as a whole: tokenizer, grammar pass, assembly pass, with
// the grammar's faults ranked before the assembly's, so the first fault
// offered is the one reported and a grammar fault anywhere beats any
// assembly fault.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "base/expected.h"
#include "toml/assembly.h"
#include "toml/faults/parse_error.h"
#include "toml/tree/document.h"

namespace quorin {

// The longest text the reader takes: tokens and events keep 32-bit offsets,
// so a longer text is refused whole rather than read with positions that
// wrap.
inline constexpr std::size_t kMaxTextSize = 0xFFFFFFFEu;
// The fault that refuses a longer text.
[[nodiscard]] ConfigParseError text_too_large();

// The document views `text`, which must outlive it; a refused text is
// shared by the fault rather than copied into it, so a fault at the end of
// a large text costs no pass over it beyond the one its rendering makes.
// `keep` says how much of the tree is kept (see Keep); the faults, and so
// whether a text is refused and with what, are the same either way.
[[nodiscard]] expected<Document, ConfigParseError> read_toml(
    const std::shared_ptr<const std::string>& text,
    Keep keep = Keep::kEverything);

}  // namespace quorin
