// SPDX-License-Identifier: Apache-2.0
#include "toml/table_rules.h"

#include <cstddef>

namespace quorin {
namespace {

// Follows the leading parts of a key through the table tree, making what is missing and refusing
// to enter what may not be extended. walk_path() adds a table for an absent part and hands a
// present one to step_into(), which picks the table to go on from or offers a fault. A null result
// means the fault is already offered, so callers just stop.
FaultKind extend_fault(ValueKind kind) {
  switch (kind) {
    case ValueKind::kString:
      return FaultKind::kExtendString;
    case ValueKind::kInteger:
      return FaultKind::kExtendInteger;
    case ValueKind::kFloat:
      return FaultKind::kExtendFloat;
    case ValueKind::kBoolean:
      return FaultKind::kExtendBoolean;
    case ValueKind::kDateTime:
      return FaultKind::kExtendDateTime;
    case ValueKind::kArray:
      return FaultKind::kExtendArray;
    case ValueKind::kTable:
      break;
  }
  return FaultKind::kExtendInlineTable;
}

}  // namespace

// The range excludes the part that names the value: for a.b.c = 1, place() walks a and b, gets the
// table of b back and adds c there itself.
Table* TableRules::walk_path(Table* table, std::size_t first, std::size_t last,
                        Walk rules) {
  for (std::size_t i = first; i < last; ++i) {
    const KeyPart& part = parts_[i];
    const auto [value, added] =
        table->find_or_add(part.text, part.span, document_.arena(), part.form);
    if (added) {
      // The origin recorded here decides later extension: kPair accepts both kinds, kInlinePair
      // only kDottedKey.
      Table* made = document_.new_table(rules == Walk::kHeader
                                            ? TableOrigin::kImplicitParent
                                            : TableOrigin::kDottedKey);
      // Listed so that seal_inline() or drop_inline() can reach it when the inline table closes.
      if (rules == Walk::kInlinePair) inline_dotted_.push_back(made);
      *value = table_value(made, part.span);
      table = made;
      continue;
    }
    table = step_into(*value, part.span, rules);
    if (table == nullptr) return nullptr;
  }
  return table;
}

Table* TableRules::step_into(Value& value, Span part, Walk rules) {
  if (value.kind == ValueKind::kArray) {
    const auto& items = value.array()->items;
    // A path through an array of tables continues in its latest element; an empty or ordinary
    // array has none to enter.
    if (value.array()->of_tables() && !items.empty() &&
        items.back().kind == ValueKind::kTable) {
      return items.back().table();
    }
    faults_.offer(FaultKind::kExtendArray, part);
    return nullptr;
  }
  if (value.kind != ValueKind::kTable) {
    faults_.offer(extend_fault(value.kind), part);
    return nullptr;
  }
  Table* table = value.table();
  switch (rules) {
    case Walk::kHeader:
      if (table->origin() != TableOrigin::kInline) return table;
      faults_.offer(FaultKind::kExtendInlineTable, part);
      return nullptr;
    case Walk::kPair:
      // A table that is neither an implicit parent nor made by dotted keys is closed to dotted
      // keys, though a header may still pass through it unless it is inline.
      if (made_implicitly(*table)) return table;
      faults_.offer(table->origin() == TableOrigin::kInline
                        ? FaultKind::kExtendInlineTable
                        : FaultKind::kDuplicateKey,
                    part);
      return nullptr;
    case Walk::kInlinePair:
      // Only what an earlier dotted key of this same inline table made.
      if (table->origin() == TableOrigin::kDottedKey) return table;
      // Unlike kPair, this gives the duplicate-key fault for inline tables too, including those
      // sealed earlier.
      faults_.offer(FaultKind::kDuplicateKey, part);
      return nullptr;
  }
  return nullptr;
}

}  // namespace quorin
