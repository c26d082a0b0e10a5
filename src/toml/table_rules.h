// SPDX-License-Identifier: Apache-2.0
// The table rules of TOML, as the assembly pass (assembly.cc) applies them
// to the tree: a key's path followed from a table, the missing tables made
// on the way (implicit parents for headers, dotted-key tables for pairs),
// and the refusal to extend what may not be extended or to define a key
// twice. The events and their order are the assembly's; the rules here know
// only tables, values and key parts. Placing is inline, since it runs for
// every pair; a path walk is out of line, as most keys have no path.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "toml/faults/fault_collector.h"
#include "toml/faults/faults.h"
#include "toml/faults/span.h"
#include "toml/tree/document.h"
#include "toml/tree/value.h"

namespace quorin {

// 32 bytes, so that the assembly's stack of them is indexed by a shift.
struct KeyPart {
  std::string_view text;  // decoded
  TextSpan span;          // of the token; empty for a placeholder
  // kPlainToken when the cutter found the token plain: the table then
  // keeps its key as its place in the text without measuring it again.
  KeyForm form = KeyForm::kAny;
};
static_assert(sizeof(KeyPart) == 32);

// The assembly's stack of the parts of every key still being read. Its
// count is read at every key part and every value, and parts are dropped
// at every value: kept beside the room, with the room's own, the count is
// one load and a drop one store, where a vector's size is two loads, a
// difference and a shift. The room only grows.
class KeyParts {
 public:
  std::size_t size() const { return size_; }
  const KeyPart& operator[](std::size_t i) const { return room_[i]; }
  std::span<const KeyPart> from(std::size_t start) const {
    return std::span<const KeyPart>(room_).subspan(start, size_ - start);
  }

  void push_back(const KeyPart& part) {
    if (size_ == room_size_) [[unlikely]] grow();
    room_[size_++] = part;
  }
  void append(std::span<const KeyPart> parts) {
    for (const KeyPart& part : parts) push_back(part);
  }
  // Drops the parts from `start` on, if there are any.
  void drop_from(std::size_t start) { size_ = std::min(size_, start); }

 private:
  [[gnu::noinline]] void grow() {
    room_.resize(std::max<std::size_t>(16, room_.size() * 2));
    room_size_ = room_.size();
  }

  std::vector<KeyPart> room_;
  std::size_t room_size_ = 0;
  std::size_t size_ = 0;
};

// Which rules a path walk follows.
enum class Walk : std::uint8_t {
  kHeader,      // a header's path, from the root
  kPair,        // a dotted key, from the current table
  kInlinePair,  // a dotted key inside an inline table, from that table
};

inline bool made_implicitly(const Table& table) {
  return table.origin() == TableOrigin::kImplicitParent ||
         table.origin() == TableOrigin::kDottedKey;
}

inline Value table_value(Table* table, Span span) {
  Value value;
  value.kind = ValueKind::kTable;
  value.set_table(table);
  value.span = span;
  return value;
}

class TableRules {
 public:
  // `parts` is the assembly's shared stack of key parts, which the paths
  // below index.
  TableRules(Document& document, FaultCollector& faults,
             const KeyParts& parts)
      : document_(document), faults_(faults), parts_(parts) {}

  // Follows parts_[first, last) from `table`, making the tables that are
  // missing. Returns the table the last part goes into, or null after
  // offering the fault that stopped the walk. Most keys and headers are one
  // part, with no path to walk and no call to make.
  Table* walk(Table* table, std::size_t first, std::size_t last, Walk rules) {
    return first == last ? table : walk_path(table, first, last, rules);
  }
  // Places the key parts_[start, parts_.size()) with its value, walking
  // from `table`.
  void place(Table* table, std::size_t start, const Value& value, Walk rules);

  // The tables dotted keys make inside an open inline table stay open to
  // its other dotted keys until it closes: an inline table takes the mark
  // where its own begin, and seals them, with all made after, at its close.
  std::size_t inline_mark() const { return inline_dotted_.size(); }
  void seal_inline(std::size_t mark) {
    for (std::size_t i = mark; i < inline_dotted_.size(); ++i) {
      inline_dotted_[i]->set_origin(TableOrigin::kInline);
    }
    inline_dotted_.resize(mark);
  }
  // The same close, for an inline table the tree does not keep: nothing
  // refers to its tables any more, and they go back to the document.
  void drop_inline(std::size_t mark) {
    for (std::size_t i = mark; i < inline_dotted_.size(); ++i) {
      document_.recycle_table(inline_dotted_[i]);
    }
    inline_dotted_.resize(mark);
  }

 private:
  [[gnu::noinline]] Table* walk_path(Table* table, std::size_t first,
                                     std::size_t last, Walk rules);
  Table* step_into(Value& value, Span part, Walk rules);

  Document& document_;
  FaultCollector& faults_;
  const KeyParts& parts_;
  // Tables made by dotted keys inside the open inline tables; they become
  // inline tables when the table that holds them closes.
  std::vector<Table*> inline_dotted_;
};

inline void TableRules::place(Table* table, std::size_t start,
                              const Value& value, Walk rules) {
  if (parts_.size() <= start) return;
  const std::size_t last = parts_.size() - 1;
  Table* target = walk(table, start, last, rules);
  if (target == nullptr) return;
  const KeyPart& name = parts_[last];
  // A dotted key must end in a table dotted keys may extend; the last
  // table of an array of tables was defined by its header.
  if (last > start && !made_implicitly(*target)) {
    faults_.offer(FaultKind::kDuplicateKey, name.span);
    return;
  }
  const auto [placed, added] =
      target->find_or_add(name.text, name.span, document_.arena(), name.form);
  if (!added) {
    faults_.offer(FaultKind::kDuplicateKey, name.span);
    return;
  }
  *placed = value;
}

}  // namespace quorin
