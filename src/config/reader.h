// The TOML reader as a whole: tokenizer, grammar pass, assembly pass, with
// one FaultCollector across both passes so the first fault offered is the one
// reported and a grammar fault anywhere beats any assembly fault.
#pragma once

#include <string_view>

#include "config/document.h"
#include "config/parse_error.h"
#include "report/expected.h"

namespace quorin {

// The document views `text`, which must outlive it.
[[nodiscard]] expected<Document, ConfigParseError> read_toml(
    std::string_view text);

}  // namespace quorin
