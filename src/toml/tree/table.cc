// SPDX-License-Identifier: Apache-2.0
#include "toml/tree/table.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "toml/tree/key_hash.h"

namespace quorin {

static_assert(std::is_trivially_destructible_v<Table>);

std::uint32_t Table::tag_of(std::string_view key) {
  const std::uint64_t h = KeyHash{}(key);
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

namespace {

// What a slot of each width keeps of a key's tag.
std::uint32_t stored_tag(std::uint32_t tag, std::uint16_t) {
  return tag & 0xFFFFu;
}
std::uint32_t stored_tag(std::uint32_t tag, std::uint32_t) { return tag; }

}  // namespace

// Inlined into the lookup, where its call would cost a tenth of it.
template <class S>
[[gnu::always_inline]] inline Table::Probe Table::probe(
    std::string_view key, std::uint32_t tag) const {
  const std::size_t mask = indexed_slot_count() - 1;
  const S* const slots = static_cast<const S*>(this->slots());
  Entry* const entries = first_entry();
  const std::uint32_t kept = stored_tag(tag, decltype(S::tag){});
  for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
    const S& slot = slots[i];
    if (slot.position == 0) return Probe{i, nullptr};
    if (slot.tag == kept && entries[slot.position - 1].has_key(key)) {
      return Probe{i, &entries[slot.position - 1]};
    }
  }
}

template <class S>
void Table::index_entry(std::uint32_t tag, std::uint32_t position) {
  const std::size_t mask = indexed_slot_count() - 1;
  S* const slots = static_cast<S*>(this->slots());
  std::size_t i = tag & mask;
  while (slots[i].position != 0) i = (i + 1) & mask;
  slots[i].tag =
      static_cast<decltype(S::tag)>(stored_tag(tag, decltype(S::tag){}));
  slots[i].position = static_cast<decltype(S::position)>(position);
}

void Table::fill_slot(std::size_t slot, std::uint32_t tag,
                      std::uint32_t position) {
  if (narrow()) {
    static_cast<NarrowSlot*>(slots())[slot] =
        NarrowSlot{static_cast<std::uint16_t>(tag & 0xFFFFu),
                   static_cast<std::uint16_t>(position)};
  } else {
    static_cast<Slot*>(slots())[slot] = Slot{tag, position};
  }
}

// The tags keep the low bits of the hash, every bucket bit of their index,
// so growing needs no hashing; widening builds the index again from the
// keys.
void Table::add_header(Arena& arena) {
  entries_.emplace_back(arena);
  Entry* const run = entries_.data();
  std::memmove(static_cast<void*>(run + 1), static_cast<const void*>(run),
               (entries_.size() - 1) * sizeof(Entry));
  std::memset(static_cast<void*>(run), 0, sizeof(Entry));
  entries_.owner_bytes()[kIndexClassByte] |= kHeaderMark;
}

bool Table::rebuild_index(unsigned size_class, Arena& arena) {
  if (header_count() == 0) add_header(arena);
  void* const old = index();
  const std::size_t old_count = slot_count();
  const unsigned old_class = index_class();
  const bool was_narrow = old != nullptr && narrow();
  const bool to_narrow = size() < kNarrowLimit;
  const std::size_t unit = to_narrow ? sizeof(NarrowSlot) : sizeof(Slot);
  void* const fresh = arena.take_run(unit, size_class);
  set_index_word(reinterpret_cast<std::uintptr_t>(fresh));
  const std::uint8_t marks =
      entries_.owner_bytes()[kIndexClassByte] & (kKeptMark | kHeaderMark);
  entries_.owner_bytes()[kIndexClassByte] = static_cast<std::uint8_t>(
      size_class | marks | (to_narrow ? kNarrowMark : 0u));
  std::memset(fresh, 0, unit << size_class);
  const bool from_keys = old == nullptr || (was_narrow && !to_narrow);
  if (from_keys) {
    const Entry* const entries = first_entry();
    for (std::size_t i = 0; i < size(); ++i) {
      index_entry(tag_of(entries[i].key()), static_cast<std::uint32_t>(i + 1));
    }
  } else if (was_narrow) {
    const NarrowSlot* const slots = static_cast<const NarrowSlot*>(old);
    for (std::size_t i = 0; i < old_count; ++i) {
      if (slots[i].position != 0) {
        index_entry<NarrowSlot>(slots[i].tag, slots[i].position);
      }
    }
  } else {
    const Slot* const slots = static_cast<const Slot*>(old);
    for (std::size_t i = 0; i < old_count; ++i) {
      if (slots[i].position != 0) {
        index_entry<Slot>(slots[i].tag, slots[i].position);
      }
    }
  }
  if (old != nullptr) {
    arena.give_run(old, was_narrow ? sizeof(NarrowSlot) : sizeof(Slot),
                   old_class);
  }
  return from_keys;
}

// A copied key: its span, four bytes of padding, its length, then its
// bytes, where the entry points.
struct Table::KeyCopy {
  TextSpan span;
  std::uint32_t unused;
  std::uint32_t size;
};

void Table::set_key(Entry& entry, std::string_view key, Span key_span,
                    Arena& arena) {
  arena.note_position(key_span.start);
  // Compared as numbers: the key may lie anywhere, the text too.
  const auto text = reinterpret_cast<std::uintptr_t>(arena.text());
  const auto data = reinterpret_cast<std::uintptr_t>(key.data());
  const std::size_t span_size = key_span.end - key_span.start;
  const std::uintptr_t at = text + key_span.start;
  const bool quoted = key.size() + 2 == span_size && data == at + 1;
  if (text != 0 && key.size() <= Entry::kLargestInlineSize &&
      (quoted || (key.size() == span_size && data == at))) {
    entry.key_address_ = reinterpret_cast<std::uintptr_t>(key.data()) &
                         packed_text::kAddressMask;
    entry.key_size_ = key.size() & Entry::kLargestInlineSize;
    entry.key_quoted_ = quoted ? 1 : 0;
    entry.key_copied_ = 0;
    return;
  }
  static_assert(sizeof(KeyCopy) == 16, "the bytes follow it unpadded");
  auto* copy = static_cast<KeyCopy*>(
      arena.allocate(sizeof(KeyCopy) + key.size(), alignof(KeyCopy)));
  copy->span = key_span;
  copy->unused = 0;
  copy->size = static_cast<std::uint32_t>(key.size());
  char* const bytes = reinterpret_cast<char*>(copy + 1);
  if (!key.empty()) std::memcpy(bytes, key.data(), key.size());
  entry.key_address_ =
      reinterpret_cast<std::uintptr_t>(bytes) & packed_text::kAddressMask;
  entry.key_size_ = 0;
  entry.key_quoted_ = 0;
  entry.key_copied_ = 1;
}

Span Table::key_span(const Entry& entry, const Arena& arena) const {
  const char* const data = packed_text::pointer(entry.key_address_);
  if (entry.key_copied_ != 0) {
    return reinterpret_cast<const KeyCopy*>(data)[-1].span;
  }
  const std::size_t quotes = entry.key_quoted_;
  const auto start = static_cast<std::size_t>(data - arena.text()) - quotes;
  return Span{start, start + entry.key_size_ + 2 * quotes};
}

Value& Table::append(std::string_view key, Span key_span, std::uint32_t tag,
                     std::size_t free_slot, Arena& arena) {
  if (entries_.empty() && origin() == TableOrigin::kHeader) [[unlikely]] {
    entries_.start_with(kHeaderFirstClass, arena);
  }
  // Made in place and then given its key: built whole, the entry would be
  // assembled on the stack from narrow stores and copied with wide loads,
  // which wait for those stores.
  set_key(entries_.emplace_back(arena), key, key_span, arena);
  if (header_count() == 0) {
    if (entries_.size() > kLinearScanLimit) [[unlikely]] {
      // Takes in every entry, this one too, and moves them all up by one
      // for the header.
      rebuild_index(index_class_for(entries_.size()), arena);
    }
    return entries_.back().value;
  }
  // Scanned until its budget runs out (see find_or_add).
  if ((header_word() & kDroppedMark) != 0) return entries_.back().value;
  const std::size_t size = entries_.size() - 1;
  const auto position = static_cast<std::uint32_t>(size);
  const bool full = size * 4 > indexed_slot_count() * 3;
  if (full || (narrow() && size >= kNarrowLimit)) {
    // Grown past three quarters, or past what a narrow slot counts.
    const bool took_every_entry =
        rebuild_index(full ? index_class() + 1u : index_class(), arena);
    if (!took_every_entry) index_entry(tag, position);
  } else if (free_slot != kNoSlot) {
    fill_slot(free_slot, tag, position);
  } else {
    index_entry(tag, position);
  }
  return entries_.back().value;
}

// Small tables are scanned; the others probed, once, with the tag and slot
// kept for the addition that may follow.
inline Table::Lookup Table::look_up(std::string_view key) const {
  if (index() == nullptr) {
    Entry* const entries = first_entry();
    const std::size_t size = this->size();
    for (std::size_t i = 0; i < size; ++i) {
      if (entries[i].has_key(key)) return Lookup{&entries[i], 0, kNoSlot};
    }
    return Lookup{nullptr, 0, kNoSlot};
  }
  const std::uint32_t tag = tag_of(key);
  const Probe found = probe(key, tag);
  return Lookup{found.entry, tag, found.slot};
}

Table::Placement Table::find_or_add(std::string_view key, Span key_span,
                                    Arena& arena) {
  if (header_count() == 0) {
    // A table that never outgrew the scan, as most are: nothing else to
    // look at.
    Entry* const entries = entries_.data();
    const std::size_t size = entries_.size();
    for (std::size_t i = 0; i < size; ++i) {
      if (entries[i].has_key(key)) return Placement{&entries[i].value, false};
    }
    return Placement{&append(key, key_span, 0, kNoSlot, arena), true};
  }
  if (const std::uintptr_t word = header_word(); (word & kDroppedMark) != 0)
      [[unlikely]] {
    const std::uintptr_t budget = word >> 1;
    const std::size_t cost = size();
    if (budget <= cost) {
      entries_.owner_bytes()[kIndexClassByte] |= kKeptMark;
      rebuild_index(index_class_for(cost), arena);
    } else {
      set_index_word(((budget - cost) << 1) | kDroppedMark);
    }
  }
  const Lookup found = look_up(key);
  if (found.entry != nullptr) return Placement{&found.entry->value, false};
  return Placement{&append(key, key_span, found.tag, found.slot, arena), true};
}

void Table::shrink_to_fit(Arena& arena) {
  entries_.shrink_to_fit(arena);
  void* const slots = index();
  if (slots == nullptr ||
      (entries_.owner_bytes()[kIndexClassByte] & kKeptMark) != 0) {
    return;
  }
  arena.give_run(slots, narrow() ? sizeof(NarrowSlot) : sizeof(Slot),
                 index_class());
  const std::uintptr_t budget = kScanBudgetPerEntry * size();
  set_index_word((budget << 1) | kDroppedMark);
}

const Value* Table::find(std::string_view key) const {
  const Entry* const entry = look_up(key).entry;
  return entry == nullptr ? nullptr : &entry->value;
}

std::vector<const Entry*> Table::sorted_entries() const {
  std::vector<const Entry*> sorted;
  sorted.reserve(size());
  for (const Entry& entry : entries()) sorted.push_back(&entry);
  // string_view compares through char_traits<char>, which orders bytes as
  // unsigned values and puts a prefix before its extensions.
  std::sort(sorted.begin(), sorted.end(),
            [](const Entry* a, const Entry* b) { return a->key() < b->key(); });
  return sorted;
}

}  // namespace quorin
