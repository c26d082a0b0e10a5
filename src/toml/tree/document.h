// SPDX-License-Identifier: Apache-2.0
// The document tree that the assembly pass builds and the record mapping
// reads: a root table of values, each with its kind and span. Tables,
// arrays, their entries and items, and decoded texts all live in the
// Document's arena (arena.h), so freeing the tree costs one call per block
// however large or deep it is. Decoded texts are views: of the
// configuration text when decoding changed nothing, otherwise of a copy in
// the document's TextStore. The configuration text must outlive the
// document.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "toml/faults/span.h"
#include "toml/tree/arena.h"
#include "toml/tree/table.h"
#include "toml/tree/text_store.h"
#include "toml/tree/value.h"

namespace quorin {

// An array of the tree: made by a value ("[" ... "]") or, item by item, by
// array-table headers.
struct Array {
  explicit Array(bool tables) { items.owner_bytes()[0] = tables ? 1 : 0; }
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;

  // Made by array-table headers.
  bool of_tables() const { return items.owner_bytes()[0] != 0; }

  // From two items: an array of one is rare, and one regrowth fewer per
  // array is worth more than the item it may leave unused. Grown with the
  // document's arena (Document::arena).
  ArenaArray<Value, 1> items;
};

// The document holds one per array; keep it from growing unnoticed.
static_assert(sizeof(Array) == 16);

class Document {
 public:
  // The tree of `text`, which must outlive it: keys and texts that are
  // views of it are kept as their place in it (see Entry and packed_text).
  explicit Document(std::string_view text = {});
  // The tree stays where it is: pointers into it survive a move.
  Document(Document&&) noexcept = default;
  Document& operator=(Document&&) noexcept = default;

  // The root table: span empty at offset 0.
  Value& root() { return root_; }
  const Value& root() const { return root_; }

  Table* new_table(TableOrigin origin) {
    // Taken back from inline tables, their runs the size inline tables
    // grow to: a header's table, which takes a run of its own size at
    // once, would only outgrow one.
    if (origin == TableOrigin::kInline && !spare_tables_.empty()) {
      Table* const table = spare_tables_.back();
      spare_tables_.pop_back();
      table->clear_for_reuse(origin);
      return table;
    }
    return new (arena_->allocate(sizeof(Table), alignof(Table))) Table(origin);
  }
  // Takes back a table that nothing in the tree refers to any more: the
  // next inline table is that table again, with the run its entries grew
  // in. One that has had an index is left where it is.
  void recycle_table(Table* table) {
    if (table->clear_for_reuse(TableOrigin::kInline)) {
      spare_tables_.push_back(table);
    }
  }
  Array* new_array(bool of_tables) {
    return new (arena_->allocate(sizeof(Array), alignof(Array)))
        Array(of_tables);
  }
  // What the tree's tables and arrays grow in.
  Arena& arena() { return *arena_; }
  const Arena& arena() const { return *arena_; }
  TextStore& texts() { return texts_; }

  // Set by the assembly pass when a number it decoded fails to convert
  // (and marked as overflowing). While it is unset no number in the tree can
  // fail, and the record mapping need not walk the tree to find one.
  void note_unconvertible_number() { unconvertible_number_ = true; }
  bool may_hold_unconvertible_number() const { return unconvertible_number_; }

 private:
  // Behind a pointer so that a move leaves every table, array and text
  // where it is.
  std::unique_ptr<Arena> arena_;
  TextStore texts_;
  std::vector<Table*> spare_tables_;
  Value root_;
  bool unconvertible_number_ = false;
};

}  // namespace quorin
