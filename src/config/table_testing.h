// SPDX-License-Identifier: Apache-2.0
// Lookups and insertions that tests make on a Table directly. The assembly
// only ever calls find_or_add; these go through the same scan and index.
#pragma once

#include <string_view>
#include <utility>

#include "config/table.h"

namespace quorin {

struct TableTesting {
  static const Value* find(const Table& table, std::string_view key) {
    if (table.index_ == nullptr) {
      for (const Entry& entry : table.entries_) {
        if (entry.key() == key) return &entry.value;
      }
      return nullptr;
    }
    const Table::Probe found = table.probe(key, Table::tag_of(key));
    return found.entry == nullptr ? nullptr : &found.entry->value;
  }
  static Value* find(Table& table, std::string_view key) {
    return const_cast<Value*>(find(std::as_const(table), key));
  }
  // The key must be absent. The reference lives until the next addition.
  static Value& insert(Table& table, Arena& arena, std::string_view key,
                       Span key_span, Value value) {
    const std::uint32_t tag = table.index_ == nullptr ? 0 : Table::tag_of(key);
    Value& placed = table.append(key, key_span, tag, Table::kNoSlot, arena);
    placed = value;
    return placed;
  }
};

}  // namespace quorin
