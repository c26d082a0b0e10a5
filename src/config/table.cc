// SPDX-License-Identifier: Apache-2.0
#include "config/table.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "config/key_hash.h"

namespace quorin {

// Entries and index slots come from the arena, and a Table may be dropped without its destructor
// running, so it must not gain a member that needs one.
static_assert(std::is_trivially_destructible_v<Table>);

// Folds the high half of the hash into the low half. The low bits of the tag pick the first slot
// to look at, and the whole tag screens out most other keys before their bytes are compared.
std::uint32_t Table::tag_of(std::string_view key) {
  const std::uint64_t h = KeyHash{}(key);
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// Linear probing: returns the slot that holds the key, or the free slot where it belongs. The
// index must exist and have a power-of-two slot count for the mask to work. The loop ends because
// append keeps at least a quarter of the slots free.
Table::Slot* Table::probe(std::string_view key, std::uint32_t tag) const {
  const std::size_t mask = slot_count() - 1;
  const Entry* entries = entries_.data();
  for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
    Slot* slot = index_ + i;
    if (slot->position == 0) return slot;
    // Positions count from 1, so that a zeroed slot means free; hence the minus one here.
    if (slot->tag == tag && entries[slot->position - 1].key() == key) {
      return slot;
    }
  }
}

// Compares no keys, so the caller must know that the key is not yet indexed and that a slot is
// free.
void Table::index_entry(std::uint32_t tag, std::uint32_t position) {
  const std::size_t mask = slot_count() - 1;
  std::size_t i = tag & mask;
  while (index_[i].position != 0) i = (i + 1) & mask;
  index_[i] = Slot{tag, position};
}

// The tags keep the low bits of the hash, so growing needs no hashing.
void Table::rebuild_index(unsigned size_class) {
  Arena& arena = *arena_;
  Slot* const old = index_;
  // The old count and class are taken before the new class is stored below; the move and the
  // release of the old run both need them.
  const std::size_t old_count = slot_count();
  const unsigned old_class = index_class();
  index_ = static_cast<Slot*>(arena.take_run(sizeof(Slot), size_class));
  entries_.owner_bytes()[kIndexClassByte] = static_cast<std::uint8_t>(size_class);
  std::memset(static_cast<void*>(index_), 0, sizeof(Slot) << size_class);
  // A first index has no stored tags to reuse, so every key is hashed here, including that of the
  // entry just appended.
  if (old == nullptr) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      index_entry(tag_of(entries_[i].key()), static_cast<std::uint32_t>(i + 1));
    }
    return;
  }
  // The old index does not hold the entry whose arrival caused the growth; append adds it after
  // this returns.
  for (std::size_t i = 0; i < old_count; ++i) {
    if (old[i].position != 0) index_entry(old[i].tag, old[i].position);
  }
  arena.give_run(old, sizeof(Slot), old_class);
}

// A copied key: its span, four bytes of padding, its length, then its
// bytes, where the entry points.
struct Table::KeyCopy {
  TextSpan span;
  std::uint32_t unused;
  std::uint32_t size;
};

// Stores the key as a pointer into the text when its bytes lie there unchanged, or else as a copy
// in the arena. A copy is needed when decoding altered the key, when it is too long for the inline
// size, or when the arena has no text.
void Table::set_key(Entry& entry, std::string_view key, Span key_span) {
  // Compared as numbers: the key may lie anywhere, the text too.
  const auto text = reinterpret_cast<std::uintptr_t>(arena_->text());
  const auto data = reinterpret_cast<std::uintptr_t>(key.data());
  const std::size_t span_size = key_span.end - key_span.start;
  const std::uintptr_t at = text + key_span.start;
  // With the span 10 to 14, a quoted key of 2 bytes must start at offset 11: 2 + 2 equals the
  // span's 4. A bare key instead fills its span exactly and starts where it starts.
  const bool quoted = key.size() + 2 == span_size && data == at + 1;
  if (text != 0 && key.size() <= Entry::kLargestInlineSize &&
      (quoted || (key.size() == span_size && data == at))) {
    entry.key_address_ =
        reinterpret_cast<std::uintptr_t>(key.data()) & packed_text::kAddressMask;
    entry.key_size_ = key.size() & Entry::kLargestInlineSize;
    entry.key_quoted_ = quoted ? 1 : 0;
    entry.key_copied_ = 0;
    return;
  }
  static_assert(sizeof(KeyCopy) % alignof(KeyCopy) == 0);
  // Header and bytes share one allocation, because key_span finds the header by stepping back from
  // the bytes.
  auto* copy = static_cast<KeyCopy*>(
      arena_->allocate(sizeof(KeyCopy) + key.size(), alignof(KeyCopy)));
  copy->span = key_span;
  copy->unused = 0;
  copy->size = static_cast<std::uint32_t>(key.size());
  char* const bytes = reinterpret_cast<char*>(copy + 1);
  if (!key.empty()) std::memcpy(bytes, key.data(), key.size());
  entry.key_address_ =
      reinterpret_cast<std::uintptr_t>(bytes) & packed_text::kAddressMask;
  // The length of a copied key is in its KeyCopy, so it is not bound by the inline limit.
  entry.key_size_ = 0;
  entry.key_quoted_ = 0;
  entry.key_copied_ = 1;
}

// Undoes set_key. An inline quoted key of 2 bytes at offset 11 gives start 10 and end 10 + 2 + 2 =
// 14; a copied key has its span stored.
Span Table::key_span(const Entry& entry) const {
  const char* const data = packed_text::pointer(entry.key_address_);
  if (entry.key_copied_ != 0) {
    return reinterpret_cast<const KeyCopy*>(data)[-1].span;
  }
  const std::size_t quotes = entry.key_quoted_;
  const auto start =
      static_cast<std::size_t>(data - arena_->text()) - quotes;
  return Span{start, start + entry.key_size_ + 2 * quotes};
}

// The key must be absent, as nothing here looks for a duplicate. The tag matters only once an
// index exists, and free_slot, if given, must come from a probe of the present index.
Value& Table::append(std::string_view key, Span key_span, std::uint32_t tag,
                     Slot* free_slot) {
  if (entries_.empty() && origin() == TableOrigin::kHeader) [[unlikely]] {
    entries_.start_with(kHeaderFirstClass, *arena_);
  }
  // Made in place and then given its key: built whole, the entry would be
  // assembled on the stack from narrow stores and copied with wide loads,
  // which wait for those stores.
  Entry& entry = entries_.emplace_back(*arena_);
  set_key(entry, key, key_span);
  const std::size_t size = entries_.size();
  const auto position = static_cast<std::uint32_t>(size);
  if (index_ == nullptr) {
    if (size > kLinearScanLimit) {
      // Picks a class that leaves the index at most three quarters full. For 13 entries, 3 << 4 is
      // 48, less than 52, so the class becomes at least 5, or 32 slots.
      unsigned size_class = kFirstIndexClass;
      while ((std::size_t{3} << size_class) < size * 4) ++size_class;
      rebuild_index(size_class);  // takes in every entry, this one too
    }
  } else if (size * 4 > slot_count() * 3) {
    // With 16 slots the 13th entry gets here, since 52 exceeds 48. Any free_slot points into the
    // index just given back, so the new one is probed afresh.
    rebuild_index(index_class() + 1u);
    index_entry(tag, position);
  } else if (free_slot != nullptr) {
    *free_slot = Slot{tag, position};
  } else {
    index_entry(tag, position);
  }
  return entry.value;
}

// A small table is scanned in order and passes tag 0, which is never stored because rebuild_index
// hashes the keys itself. With an index, a single probe serves both the lookup and the insertion.
Table::Placement Table::find_or_add(std::string_view key, Span key_span) {
  if (index_ == nullptr) {
    for (Entry& entry : entries_) {
      if (entry.key() == key) return Placement{&entry.value, false};
    }
    return Placement{&append(key, key_span, 0, nullptr), true};
  }
  const std::uint32_t tag = tag_of(key);
  Slot* slot = probe(key, tag);
  if (slot->position != 0) {
    return Placement{&entries_.data()[slot->position - 1].value, false};
  }
  return Placement{&append(key, key_span, tag, slot), true};
}

// The table keeps its own order. The pointers refer to its entries, so they must not be used after
// an addition that moves them.
std::vector<const Entry*> Table::sorted_entries() const {
  std::vector<const Entry*> sorted;
  sorted.reserve(entries_.size());
  for (const Entry& entry : entries_) sorted.push_back(&entry);
  // string_view compares through char_traits<char>, which orders bytes as
  // unsigned values and puts a prefix before its extensions.
  std::sort(sorted.begin(), sorted.end(),
            [](const Entry* a, const Entry* b) { return a->key() < b->key(); });
  return sorted;
}

}  // namespace quorin
