// SPDX-License-Identifier: Apache-2.0
// A table of the document tree and its index: entries in document order,
// found through a linear scan while the table is small and through an
// open-addressing index of hashed keys once it grows, so that a table of a
// million keys costs no more per key than one of ten.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "base/byte_classes.h"
#include "toml/faults/span.h"
#include "toml/tree/arena.h"
#include "toml/tree/value.h"

namespace quorin {

// How a table came to exist; decides whether a later header or dotted key
// may add to it.
enum class TableOrigin : std::uint8_t {
  kHeader,          // defined by a standard or array-table header
  kImplicitParent,  // made as a parent on a header's path
  kDottedKey,       // made by a dotted key (also counts as made implicitly)
  kInline,          // written inline, or made by a dotted key inside one
};

// What the caller of Table::find_or_add vouches for in a key that is a
// view of the text.
enum class KeyForm : std::uint8_t {
  // Nothing: the key is measured against the text before it is kept as
  // its offset (see Entry).
  kAny,
  // A token the cutter found plain, as it stands in the text: a bare key of
  // bare-key bytes only, which ends where they end, or a quoted one with
  // no escape. It is kept as its offset unmeasured.
  kPlainToken,
  // A plain token that is a bare word: its span is the key itself, within
  // the text.
  kBareToken,
};

// 20 bytes: a value and its key in four. Almost every key is a view of the
// configuration text, bare or inside its quotes, and those four bytes are
// then its offset in the text shifted left by one: its length and span
// follow from the text, since a bare key runs to the first byte no bare
// key may hold and a quoted one, which has no escape or it would not be a
// view, to its closing quote. Any other key (an escape resolved, a
// placeholder's, one made by hand, one past the first 2 GiB of the text)
// is a copy the arena keeps with its span, and the four bytes are its
// offset there with the low bit set.
struct Entry {
 private:
  friend class Table;
  std::uint32_t key_ = 0;

 public:
  Value value;

  // The decoded key; `arena` is the one the entry's table grows in.
  std::string_view key(const Arena& arena) const;

 private:
  // Defined here, as the scan of a small table is made where find_or_add
  // is called.
  bool has_key(std::string_view key, const Arena& arena) const;
  // For an entry whose key is a bare view starting with key[0].
  bool bare_view_is(std::string_view key, const Arena& arena) const;
  static bool is_quote(char c) { return c == '"' || c == '\''; }
  // Keys up to this long are compared byte by byte, longer ones by memcmp.
  static constexpr std::size_t kShortKey = 16;
  // The length of the bare key at `at`: the bytes up to the first one no
  // bare key may hold, or the end of the text.
  static std::size_t bare_key_size(const char* text, std::size_t text_size,
                                   std::size_t at) {
    return bare_key_prefix(std::string_view(text + at, text_size - at));
  }
};

class Table {
 public:
  // A table keeps no pointer to the arena its entries and index come from:
  // every call that may take room is handed it, which keeps a table at 16
  // bytes.
  explicit Table(TableOrigin origin) { set_origin(origin); }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  TableOrigin origin() const {
    return static_cast<TableOrigin>(entries_.owner_bytes()[kOriginByte] &
                                    ~kQuotedKeysMark);
  }
  void set_origin(TableOrigin origin) {
    std::uint8_t& byte = entries_.owner_bytes()[kOriginByte];
    byte = static_cast<std::uint8_t>((byte & kQuotedKeysMark) |
                                     static_cast<std::uint8_t>(origin));
  }

  // What find_or_add found or made. `value` lives until the next addition
  // to this table.
  struct Placement {
    Value* value;
    bool added;  // the key was absent and now holds an empty string value
  };
  // Finds `key`, or adds it with `key_span` for the caller to give it a
  // value: one lookup, and one hash, for the assembly's usual "is it there,
  // else put it there". Constant time on average, whatever the number of
  // entries.
  Placement find_or_add(std::string_view key, Span key_span, Arena& arena,
                        KeyForm form = KeyForm::kAny) {
    if (header_count() == 0) [[likely]] {
      // A table that never outgrew the scan, as most are: nothing else to
      // look at, and while its run has room no call to make either, which
      // costs a small table's key more than its scan.
      Entry* const entries = entries_.data();
      const std::size_t count = entries_.size();
      if (Entry* const found = scan(entries, count, key, arena)) {
        return Placement{&found->value, false};
      }
      if (form == KeyForm::kBareToken && count < kLinearScanLimit &&
          entries_.has_room() && key_span.start < kLongestOffset) [[likely]] {
        assert(within_text(key_span, arena) &&
               stands_bare(key, key_span, arena));
        // What set_key would find: a bare plain token is its offset.
        arena.note_position(key_span.start);
        Entry& entry = entries_.emplace_back_in_room();
        entry.key_ = static_cast<std::uint32_t>(key_span.start << 1);
        return Placement{&entry.value, true};
      }
      return Placement{&append(key, key_span, form, 0, kNoSlot, arena), true};
    }
    return find_or_add_indexed(key, key_span, arena, form);
  }
  // The value of `key`, or null: the same lookup, adding nothing.
  const Value* find(std::string_view key, const Arena& arena) const;

  // In insertion (document) order. Values may be changed in place; keys
  // must not be, or the index goes stale.
  std::span<const Entry> entries() const {
    return entries_.span().subspan(header_count());
  }
  std::span<Entry> entries() { return entries_.span().subspan(header_count()); }
  // In ascending byte order of the keys, a prefix first.
  std::vector<const Entry*> sorted_entries(const Arena& arena) const;
  // The span of an entry's key, as it was given to find_or_add; `arena` is
  // the one the table grows in, which knows the text.
  Span key_span(const Entry& entry, const Arena& arena) const;

  // Empties a table that nothing refers to any more, to be made again with
  // `origin` and grow in the run it had; returns false, changing nothing,
  // for one that has had an index, which is left as it is.
  bool clear_for_reuse(TableOrigin origin) {
    if (header_count() != 0) return false;
    entries_.clear();
    entries_.owner_bytes()[kOriginByte] = static_cast<std::uint8_t>(origin);
    return true;
  }

  // For a table that nothing is expected to add to any more: its entries
  // move to a run of their number, and the run they leave goes to the next
  // table that grows. Its index goes back too, the first time, for the
  // next table to take: a table the assembly has left is looked up again
  // only by the headers under it, which a scan serves until its cost
  // passes a few times the table's size, and then the index is built again
  // and kept. Adding to it later still works; it grows again. Pointers to
  // its values die.
  void shrink_to_fit(Arena& arena);

 private:
  // Small tables are searched by a linear scan, which is faster than hashing
  // and needs no index; past this size the index takes over. A table of a
  // dozen keys is common, and its index would cost more than its entries.
  static constexpr std::size_t kLinearScanLimit = 16;
  // The index is at most three quarters full: the tags keep a longer probe
  // cheap, and fewer slots per key keep the index small beside the entries.
  // It starts at 32 slots, room for 24 keys.
  static constexpr unsigned kFirstIndexClass = 5;
  // The table of a header takes room for 2^k entries at once, since the
  // assembly fits it when it leaves it (see shrink_to_fit): growing to a
  // few dozen entries would copy them about twice over.
  static constexpr unsigned kHeaderFirstClass = 6;

  // An open-addressing index over entries_, linear probing; absent until
  // the table outgrows the scan. A flat array rather than a node-based map,
  // since a table may hold a million keys. While the table has fewer than
  // 2^15 entries its slots are half as wide, which most indexed tables are.
  struct Slot {
    std::uint32_t tag;       // bits of the key's hash; also the bucket
    std::uint32_t position;  // index in entries() plus one; 0 when free
  };
  // A narrow index has at most 2^16 slots, so the low half of the tag it
  // keeps holds every bucket bit and it grows without hashing too; only
  // widening hashes the keys again.
  struct NarrowSlot {
    std::uint16_t tag;       // the low half of the key's tag
    std::uint16_t position;  // as in Slot
  };
  static constexpr std::size_t kNarrowLimit = 0x7FFF;
  static constexpr std::size_t kNoSlot = ~std::size_t{0};
  // An entry keeps a view's offset shifted by one in 32 bits.
  static constexpr std::size_t kLongestOffset = std::size_t{1} << 31;
  // A table that has had an index keeps, in the first element of its
  // entries' run, a header rather than an entry: one word, the index's
  // address or, once it is given back, a scan budget marked with
  // kDroppedMark. Most tables never reach an index, and a word in each of
  // them would cost more than an entry in the few that do.
  std::size_t header_count() const {
    return (entries_.owner_bytes()[kIndexClassByte] & kHeaderMark) != 0 ? 1 : 0;
  }
  std::uintptr_t index_word() const {
    return header_count() != 0 ? header_word() : 0;
  }
  // The table must have its header.
  std::uintptr_t header_word() const {
    std::uintptr_t word = 0;
    std::memcpy(&word, static_cast<const void*>(entries_.data()), sizeof word);
    return word;
  }
  // The table must be indexed.
  void* slots() const { return reinterpret_cast<void*>(header_word()); }
  std::size_t indexed_slot_count() const {
    return std::size_t{1} << index_class();
  }
  void set_index_word(std::uintptr_t word) {
    std::memcpy(static_cast<void*>(entries_.data()), &word, sizeof word);
  }
  // Puts the header before the entries, which move up by one.
  void add_header(Arena& arena);
  // The slots, or null while the table is scanned.
  void* index() const {
    const std::uintptr_t word = index_word();
    return (word & kDroppedMark) != 0 ? nullptr : reinterpret_cast<void*>(word);
  }
  std::size_t slot_count() const {
    return index() == nullptr ? 0 : std::size_t{1} << index_class();
  }
  // The smallest index class that holds `size` keys at most three quarters
  // full.
  static unsigned index_class_for(std::size_t size) {
    unsigned size_class = kFirstIndexClass;
    while ((std::size_t{3} << size_class) < size * 4) ++size_class;
    return size_class;
  }
  bool narrow() const {
    return (entries_.owner_bytes()[kIndexClassByte] & kNarrowMark) != 0;
  }
  // The slot holding `key`, or the free slot where probing for it ended,
  // and the entry it holds (null for a free slot).
  struct Probe {
    std::size_t slot;
    Entry* entry;
  };
  template <class S>
  Probe probe(std::string_view key, std::uint32_t tag,
              const Arena& arena) const;
  Probe probe(std::string_view key, std::uint32_t tag,
              const Arena& arena) const {
    return narrow() ? probe<NarrowSlot>(key, tag, arena)
                    : probe<Slot>(key, tag, arena);
  }
  // Where `key` is: its entry, or null when absent; for an indexed table
  // also its tag and the slot probing ended at (kNoSlot for a scanned one).
  struct Lookup {
    Entry* entry;
    std::uint32_t tag;
    std::size_t slot;
  };
  Lookup look_up(std::string_view key, const Arena& arena) const;
  // The entry of `key` among the `count` from `entries` (this table's), or
  // null.
  [[gnu::always_inline]] Entry* scan(Entry* entries, std::size_t count,
                                     std::string_view key,
                                     const Arena& arena) const {
    if ((entries_.owner_bytes()[kOriginByte] & kQuotedKeysMark) == 0)
        [[likely]] {
      // Every key is a bare view: an entry whose first byte differs is
      // passed over on one load, and the key needs no look at its quotes.
      if (key.empty()) return nullptr;
      const char* const text = arena.text();
      const char lead = key[0];
      for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = entries[i].key_ >> 1;
        if (text[at] == lead && entries[i].bare_view_is(key, arena)) {
          return &entries[i];
        }
      }
      return nullptr;
    }
    // Only a kept key, a quoted one or one that starts with the key's
    // first byte may be it.
    const char* const text = arena.text();
    const char lead = key.empty() ? '"' : key[0];
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t word = entries[i].key_;
      if ((word & 1u) == 0) {
        const char first = text[word >> 1];
        if (first != lead && !Entry::is_quote(first)) continue;
      }
      if (entries[i].has_key(key, arena)) return &entries[i];
    }
    return nullptr;
  }
  // Marks the table as holding a key that is not a bare view, if the entry
  // just added holds one.
  void note_key_form(const Entry& entry, const Arena& arena) {
    if ((entry.key_ & 1u) != 0 ||
        Entry::is_quote(arena.text()[entry.key_ >> 1])) {
      entries_.owner_bytes()[kOriginByte] |= kQuotedKeysMark;
    }
  }
  template <class S>
  void index_entry(std::uint32_t tag, std::uint32_t position);
  void index_entry(std::uint32_t tag, std::uint32_t position) {
    if (narrow()) {
      index_entry<NarrowSlot>(tag, position);
    } else {
      index_entry<Slot>(tag, position);
    }
  }
  void fill_slot(std::size_t slot, std::uint32_t tag, std::uint32_t position);
  // A new index of 2^size_class slots over the entries the old one held;
  // returns whether it was built from the keys, which takes in every entry,
  // the one just appended too.
  bool rebuild_index(unsigned size_class, Arena& arena);
  // Appends the entry with an empty value and keeps the index up to date;
  // `tag` is the key's when the table is indexed, and `free_slot`, if not
  // kNoSlot, where probing for it ended.
  Value& append(std::string_view key, Span key_span, KeyForm form,
                std::uint32_t tag, std::size_t free_slot, Arena& arena);
  // find_or_add for a table that has had an index.
  Placement find_or_add_indexed(std::string_view key, Span key_span,
                                Arena& arena, KeyForm form);
  static std::uint32_t tag_of(std::string_view key);
  static void set_key(Entry& entry, std::string_view key, Span key_span,
                      KeyForm form, Arena& arena);
  // Whether `key_span` lies in the text, and in its first 2 GiB, where an
  // offset may stand for the key (see Entry).
  static bool within_text(Span key_span, const Arena& arena) {
    const std::size_t at = key_span.start;
    return arena.text() != nullptr && at < kLongestOffset &&
           at < arena.text_size() &&
           key_span.end - key_span.start <= arena.text_size() - at;
  }
  // Whether `key`, whose span lies within the text, is a view of it there
  // as a bare key, not a quoted one; whether the text gives its length
  // back is the caller's to know.
  static bool stands_bare(std::string_view key, Span key_span,
                          const Arena& arena) {
    const std::size_t at = key_span.start;
    return key.size() == key_span.end - key_span.start &&
           reinterpret_cast<std::uintptr_t>(key.data()) ==
               reinterpret_cast<std::uintptr_t>(arena.text()) + at &&
           !key.empty() && !Entry::is_quote(arena.text()[at]);
  }

  // The index's size class, its marks and the origin live in the entries'
  // spare bytes, so that a table is 16 bytes.
  static constexpr int kIndexClassByte = 0;
  static constexpr int kOriginByte = 1;
  // In the origin byte: some entry's key is quoted or kept by the arena,
  // so a scan must look at each key's form.
  static constexpr std::uint8_t kQuotedKeysMark = 0x80;
  static constexpr std::uint8_t kNarrowMark = 0x80;
  static constexpr std::uint8_t kHeaderMark = 0x20;
  static constexpr std::uint8_t kClassBits = 0x1F;
  // Set once an index given back has been built again: it stays.
  static constexpr std::uint8_t kKeptMark = 0x40;
  // In the header's word: the index was given back, and the rest of the word is
  // what scans may still spend, in entries compared, before it is built
  // again. Runs are aligned, so a pointer never has this bit.
  static constexpr std::uintptr_t kDroppedMark = 1;
  // A table given back its index may be scanned for this many times its
  // size before the index is built again: a header or two under it cost
  // less than the index would, and many cost no more than linear time.
  static constexpr std::uintptr_t kScanBudgetPerEntry = 4;
  unsigned index_class() const {
    return entries_.owner_bytes()[kIndexClassByte] & kClassBits;
  }
  // The entries, the header left out.
  std::size_t size() const { return entries_.size() - header_count(); }
  Entry* first_entry() const {
    return const_cast<Entry*>(entries_.data()) + header_count();
  }

  ArenaArray<Entry> entries_;
};

// The first byte before the rest, and before the byte after the key, as
// most keys a table scan meets differ early. What a match also needs of
// `key` itself (no byte a bare key may not hold, no closing quote) is
// asked last, as it holds for all but the rarest keys.
inline bool Entry::has_key(std::string_view key, const Arena& arena) const {
  if ((key_ & 1u) != 0) [[unlikely]] {
    return arena.kept_key(key_ >> 1) == key;
  }
  const char* const text = arena.text();
  const std::size_t text_size = arena.text_size();
  const std::size_t size = key.size();
  const std::size_t at = key_ >> 1;
  const char lead = text[at];
  if (is_quote(lead)) [[unlikely]] {
    // The content ends at the first quote like the opening one.
    const std::size_t end = at + 1 + size;
    if (end >= text_size || text[end] != lead ||
        std::memcmp(text + at + 1, key.data(), size) != 0) {
      return false;
    }
    return std::memchr(key.data(), lead, size) == nullptr;
  }
  if (size == 0 || lead != key[0]) return false;
  return bare_view_is(key, arena);
}

// A bare view whose first byte is the key's: the rest of it, and its end.
inline bool Entry::bare_view_is(std::string_view key,
                                const Arena& arena) const {
  const char* const text = arena.text();
  const std::size_t text_size = arena.text_size();
  const std::size_t size = key.size();
  const std::size_t at = key_ >> 1;
  const std::size_t end = at + size;
  if (end > text_size || (end < text_size && is_bare_key_byte(text[end]))) {
    return false;
  }
  // Most keys are short: a loop for them keeps the scan free of calls.
  if (size > kShortKey) [[unlikely]] {
    if (std::memcmp(text + at, key.data(), size) != 0) return false;
  } else {
    for (std::size_t i = 1; i < size; ++i) {
      if (text[at + i] != key[i]) return false;
    }
  }
  return bare_key_prefix(key) == size;
}

// The document holds one per key and one per table; keep them from growing
// unnoticed.
static_assert(sizeof(Entry) == 20);
static_assert(sizeof(Table) == 16);

}  // namespace quorin
