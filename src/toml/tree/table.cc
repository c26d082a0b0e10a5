// SPDX-License-Identifier: Apache-2.0
#include "toml/tree/table.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "base/byte_classes.h"
#include "toml/tree/key_hash.h"

namespace quorin {

static_assert(std::is_trivially_destructible_v<Table>);

std::uint32_t Table::tag_of(std::string_view key) {
  const std::uint64_t h = KeyHash{}(key);
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

namespace {

// The length of the content of the quoted key at `at`, up to its closing
// quote, which set_key made sure is there.
std::size_t quoted_key_size(const char* text, std::size_t text_size,
                            std::size_t at) {
  const void* close = std::memchr(text + at + 1, text[at], text_size - at - 1);
  return static_cast<std::size_t>(static_cast<const char*>(close) -
                                  (text + at + 1));
}

}  // namespace

std::string_view Entry::key(const Arena& arena) const {
  if ((key_ & 1u) != 0) return arena.kept_key(key_ >> 1);
  const char* const text = arena.text();
  const std::size_t at = key_ >> 1;
  if (is_quote(text[at])) {
    return std::string_view(text + at + 1,
                            quoted_key_size(text, arena.text_size(), at));
  }
  return std::string_view(text + at,
                          bare_key_size(text, arena.text_size(), at));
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
    std::string_view key, std::uint32_t tag, const Arena& arena) const {
  const std::size_t mask = indexed_slot_count() - 1;
  const S* const slots = static_cast<const S*>(this->slots());
  Entry* const entries = first_entry();
  const std::uint32_t kept = stored_tag(tag, decltype(S::tag){});
  for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
    const S& slot = slots[i];
    if (slot.position == 0) return Probe{i, nullptr};
    if (slot.tag == kept && entries[slot.position - 1].has_key(key, arena)) {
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

void Table::add_header(Arena& arena) {
  entries_.emplace_back(arena);
  Entry* const run = entries_.data();
  std::memmove(static_cast<void*>(run + 1), static_cast<const void*>(run),
               (entries_.size() - 1) * sizeof(Entry));
  std::memset(static_cast<void*>(run), 0, sizeof(Entry));
  entries_.owner_bytes()[kIndexClassByte] |= kHeaderMark;
}

// The tags keep the low bits of the hash, every bucket bit of their index,
// so growing needs no hashing; widening builds the index again from the
// keys.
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
      index_entry(tag_of(entries[i].key(arena)),
                  static_cast<std::uint32_t>(i + 1));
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

void Table::set_key(Entry& entry, std::string_view key, Span key_span,
                    KeyForm form, Arena& arena) {
  arena.note_position(key_span.start);
  // Compared as numbers: the key may lie anywhere, the text too.
  const char* const text = arena.text();
  const std::size_t text_size = arena.text_size();
  const auto data = reinterpret_cast<std::uintptr_t>(key.data());
  const auto from = reinterpret_cast<std::uintptr_t>(text);
  const std::size_t at = key_span.start;
  const std::size_t span_size = key_span.end - key_span.start;
  // A view is kept as its offset only where the text alone gives its
  // length back: a bare key that runs to a byte no bare key holds, a
  // quoted one whose closing quote is the first after its opening one. A
  // plain token is one of those as it stands.
  const bool plain = form != KeyForm::kAny;
  bool view = false;
  if (within_text(key_span, arena)) {
    if (stands_bare(key, key_span, arena)) {
      view = plain || Entry::bare_key_size(text, text_size, at) == key.size();
    } else if (key.size() + 2 == span_size && data == from + at + 1 &&
               Entry::is_quote(text[at]) &&
               text[at + 1 + key.size()] == text[at]) {
      view = plain || std::memchr(key.data(), text[at], key.size()) == nullptr;
    }
  }
  if (view) {
    entry.key_ = static_cast<std::uint32_t>(at << 1);
    return;
  }
  entry.key_ = (arena.keep_key(key, key_span) << 1) | 1u;
}

Span Table::key_span(const Entry& entry, const Arena& arena) const {
  if ((entry.key_ & 1u) != 0) return arena.kept_key_span(entry.key_ >> 1);
  const std::size_t start = entry.key_ >> 1;
  const std::size_t quotes = Entry::is_quote(arena.text()[start]) ? 2 : 0;
  return Span{start, start + entry.key(arena).size() + quotes};
}

Value& Table::append(std::string_view key, Span key_span, KeyForm form,
                     std::uint32_t tag, std::size_t free_slot, Arena& arena) {
  if (entries_.empty() && origin() == TableOrigin::kHeader) [[unlikely]] {
    entries_.start_with(kHeaderFirstClass, arena);
  }
  // Made in place and then given its key: built whole, the entry would be
  // assembled on the stack from narrow stores and copied with wide loads,
  // which wait for those stores.
  Entry& entry = entries_.emplace_back(arena);
  set_key(entry, key, key_span, form, arena);
  note_key_form(entry, arena);
  if (header_count() == 0) {
    if (entries_.size() > kLinearScanLimit) [[unlikely]] {
      // Takes in every entry, this one too, and moves them all up by one
      // for the header.
      // A header's table grows on, and gives its index back when the
      // assembly leaves it: room for twice the keys at once saves the
      // index's first regrowth.
      rebuild_index(index_class_for(origin() == TableOrigin::kHeader
                                        ? 2 * entries_.size()
                                        : entries_.size()),
                    arena);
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
// Inlined into find_or_add_indexed, which the scan's size would otherwise
// keep it out of.
[[gnu::always_inline]] inline Table::Lookup Table::look_up(
    std::string_view key, const Arena& arena) const {
  if (index() == nullptr) {
    return Lookup{scan(first_entry(), size(), key, arena), 0, kNoSlot};
  }
  const std::uint32_t tag = tag_of(key);
  const Probe found = probe(key, tag, arena);
  return Lookup{found.entry, tag, found.slot};
}

Table::Placement Table::find_or_add_indexed(std::string_view key,
                                            Span key_span, Arena& arena,
                                            KeyForm form) {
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
  const Lookup found = look_up(key, arena);
  if (found.entry != nullptr) return Placement{&found.entry->value, false};
  return Placement{&append(key, key_span, form, found.tag, found.slot, arena),
                   true};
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

const Value* Table::find(std::string_view key, const Arena& arena) const {
  const Entry* const entry = look_up(key, arena).entry;
  return entry == nullptr ? nullptr : &entry->value;
}

std::vector<const Entry*> Table::sorted_entries(const Arena& arena) const {
  std::vector<const Entry*> sorted;
  sorted.reserve(size());
  for (const Entry& entry : entries()) sorted.push_back(&entry);
  // string_view compares through char_traits<char>, which orders bytes as
  // unsigned values and puts a prefix before its extensions.
  std::sort(sorted.begin(), sorted.end(),
            [&arena](const Entry* a, const Entry* b) {
              return a->key(arena) < b->key(arena);
            });
  return sorted;
}

}  // namespace quorin
