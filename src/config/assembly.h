// The assembly pass: walks the grammar pass's events in order, decodes every
// key and scalar, and builds the document tree with the table rules of TOML
// (headers, implicit parents, dotted keys, arrays of tables, inline tables).
// It runs to the end of the events whatever it finds, offering each fault.
#pragma once

#include <string_view>
#include <vector>

#include "config/document.h"
#include "config/fault_collector.h"
#include "config/grammar.h"

namespace quorin {

// A key of a key-value pair or header may have at most this many parts.
inline constexpr std::size_t kMaxKeyParts = 80;

Document assemble(std::string_view text, const std::vector<Event>& events,
                  FaultCollector& faults);

}  // namespace quorin
