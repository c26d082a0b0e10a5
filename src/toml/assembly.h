// SPDX-License-Identifier: Apache-2.0
// The assembly pass: walks the grammar pass's events in order, decodes every
// key and scalar, and builds the document tree with the table rules of TOML
// (headers, implicit parents, dotted keys, arrays of tables, inline tables).
// It runs to the end of the events whatever it finds, offering each fault.
//
// Faults come in the order of the work: a pair's key parts, its length, its
// value element by element, then its placing; a header's key, then its
// table. An array-table header is placed only when its table is complete
// (at the next header or the end of the text), so a fault in its body is
// offered before a conflict of the header. A refused key or table is
// dropped, and what follows a refused header goes to a table of its own
// that nothing refers to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "toml/faults/fault_collector.h"
#include "toml/syntax/grammar.h"
#include "toml/tree/document.h"

namespace quorin {

// A key of a key-value pair or header may have at most this many parts.
inline constexpr std::size_t kMaxKeyParts = 80;

// What the assembly keeps of what it has checked. Every key, value and
// rule is checked alike, and the same faults are offered, whichever it is.
enum class Keep : std::uint8_t {
  // The whole tree, for whoever reads values anywhere in it.
  kEverything,
  // What the tables' rules and the record mapping need: every table made
  // by a header, a dotted key or an array-table header, with all its keys
  // and the values that stand under them, but no array's items and no
  // inline table's entries once it is closed. Such an array is one shared
  // empty array and such a table one shared empty inline table, each with
  // its own span, as nothing may add to either.
  kTables,
};

// The grammar pass and this pass as one walk over the text, each event
// assembled as soon as the grammar makes it, so no token or event list is
// built. The grammar's faults go to `grammar_faults`, this pass's to
// `faults`; a grammar fault anywhere is to be reported before any of these.
Document assemble(std::string_view text, FaultCollector& grammar_faults,
                  FaultCollector& faults, Keep keep = Keep::kEverything);

}  // namespace quorin
