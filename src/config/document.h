// The document tree that the assembly pass builds and the record mapping
// reads. Every value keeps its kind and span; numbers stay decoded text with
// their radix until the mapping converts them. Tables, arrays, their
// entries and items, and decoded texts all live in the Document's arena, a
// few large blocks that are freed whole: nothing in the tree has a
// destructor, so freeing it costs one call per block however large or deep
// the tree is. Decoded texts are views: of the configuration text when
// decoding changed nothing, otherwise of a text kept by the document's
// TextStore. The configuration text must outlive the document.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "config/datetime.h"
#include "config/faults.h"

// Under AddressSanitizer the arena marks what it has not handed out, and
// runs it took back, as unaddressable, so a stale pointer into the tree is
// caught as it would be with the heap.
#if defined(__SANITIZE_ADDRESS__)
#define QUORIN_ARENA_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORIN_ARENA_POISON 1
#endif
#endif
#ifdef QUORIN_ARENA_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace quorin {

// Bump allocation from blocks that grow geometrically, so a document of any
// size takes few allocations from the heap and gives them all back at once.
// The growable arrays of the tree ask for runs of 2^k elements; a run an
// array outgrows goes on a free list of its element size and class and is
// handed to the next array that reaches that class, so growing does not
// leave dead runs behind. Runs too large for a block get a heap allocation
// of their own, which is returned at once when outgrown. What the arena
// hands out stays where it is (an array's elements move only when the array
// grows): a pointer into it lives as long as the arena.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena();

  // `alignment` is a power of two no larger than alignof(std::max_align_t).
  // Calls allocate_slow at most once per call: that makes room and comes
  // back here, where the request then fits.
  // NOLINTNEXTLINE(misc-no-recursion)
  void* allocate(std::size_t bytes, std::size_t alignment) {
    const std::size_t pad = (alignment - 1) & (0 - reinterpret_cast<std::uintptr_t>(cursor_));
    if (bytes + pad <= static_cast<std::size_t>(end_ - cursor_)) {
      char* at = cursor_ + pad;
      cursor_ = at + bytes;
#ifdef QUORIN_ARENA_POISON
      ASAN_UNPOISON_MEMORY_REGION(at, bytes);
#endif
      return at;
    }
    return allocate_slow(bytes, alignment);
  }

  static constexpr std::size_t kRunAlignment = alignof(void*);

  // A run of 2^size_class elements of `unit` bytes each, aligned to
  // kRunAlignment.
  void* take_run(std::size_t unit, unsigned size_class);
  // Gives back a run that take_run returned with the same unit and class.
  void give_run(void* run, std::size_t unit, unsigned size_class);
  // A run of class `size_class` holding the first `used` bytes of `run`, a
  // run of the class below (or null), which is given back.
  void* regrow_run(void* run, std::size_t used, std::size_t unit,
                   unsigned size_class);
  // A run of exactly `count` elements holding the first `count` of `run`,
  // a run of class `size_class` with more than `count`, which is given
  // back; or `run` itself when it is a large run, which stays as it is.
  // What fit_run returns counts afterwards as a run of the largest class
  // it holds, for give_run and regrow_run alike.
  void* fit_run(void* run, std::size_t count, std::size_t unit,
                unsigned size_class);

  // Bytes taken from the heap so far, for tests.
  std::size_t heap_bytes() const { return heap_bytes_; }

 private:
  struct Block;
  struct LargeRun;
  // One free list per class for each element size in use.
  static constexpr unsigned kClasses = 32;
  static constexpr int kPools = 4;
  struct Pool {
    std::size_t unit = 0;
    void* free[kClasses] = {};
  };

  void* allocate_slow(std::size_t bytes, std::size_t alignment);
  void* allocate_large(std::size_t bytes);
  Pool* pool_for(std::size_t unit);

  char* cursor_ = nullptr;
  char* end_ = nullptr;
  Block* blocks_ = nullptr;
  LargeRun* large_ = nullptr;  // doubly linked, so one can go at any time
  std::size_t next_block_bytes_ = 0;
  std::size_t heap_bytes_ = 0;
  Pool pools_[kPools];
};

// A growable array whose storage comes from an arena: contiguous, in
// insertion order, with a capacity that doubles from `kFirstClass`. It has
// no destructor; the arena owns the storage. Pointers to elements live
// until the next push_back that has to grow, or the next shrink_to_fit.
template <class T, unsigned kFirstClass = 0>
class ArenaArray {
  static_assert(std::is_trivially_copyable_v<T> &&
                std::is_trivially_destructible_v<T>);
  static_assert(sizeof(T) >= sizeof(void*), "a free run holds a pointer");
  static_assert(alignof(T) <= Arena::kRunAlignment);

 public:
  explicit ArenaArray(Arena& arena) : arena_(&arena) {}

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](std::size_t i) { return span()[i]; }
  const T& operator[](std::size_t i) const { return span()[i]; }
  T& front() { return span().front(); }
  const T& front() const { return span().front(); }
  T& back() { return span().back(); }
  const T& back() const { return span().back(); }
  std::span<T> span() { return {data_, size_}; }
  std::span<const T> span() const { return {data_, size_}; }
  Arena& arena() const { return *arena_; }

  void push_back(const T& value) {
    if (size_ == capacity_) [[unlikely]] {
      const T copy = value;  // `value` may sit in the run being left
      grow();
      data_[size_++] = copy;
      return;
    }
    data_[size_++] = value;
  }
  // A new last element made in place from `args`.
  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (size_ == capacity_) [[unlikely]] grow();
    return *new (static_cast<void*>(data_ + size_++))
        T{std::forward<Args>(args)...};
  }
  // For an array that has no run yet: one of 2^size_class elements at
  // once, rather than growing to it.
  void start_with(unsigned size_class) {
    if (data_ != nullptr) return;
    data_ = static_cast<T*>(arena_->take_run(sizeof(T), size_class));
    capacity_ = std::uint32_t{1} << size_class;
  }
  // Moves the elements to a run of their number and gives the larger one
  // back, for the next array of this element size to take; the capacity is
  // then the size, and a later push_back grows as usual.
  void shrink_to_fit() {
    if (size_ == capacity_ || size_ == 0) return;
    T* const fitted =
        static_cast<T*>(arena_->fit_run(data_, size_, sizeof(T), size_class()));
    if (fitted == data_) return;  // a large run, kept
    data_ = fitted;
    capacity_ = size_;
  }

 private:
  // The largest class the run holds.
  unsigned size_class() const {
    return static_cast<unsigned>(std::bit_width(capacity_)) - 1;
  }
  void grow() {
    const unsigned size_class =
        data_ == nullptr ? kFirstClass : this->size_class() + 1;
    data_ = static_cast<T*>(
        arena_->regrow_run(data_, size_ * sizeof(T), sizeof(T), size_class));
    capacity_ = std::uint32_t{1} << size_class;
  }

  T* data_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;
  Arena* arena_;
};

// Owns decoded texts that differ from what the configuration text holds,
// as copies in an arena.
class TextStore {
 public:
  // With an arena of its own.
  TextStore();
  // Keeping its texts in `arena`, which must outlive the views.
  explicit TextStore(Arena& arena) : arena_(&arena) {}

  std::string_view keep(const std::string& text) {
    return keep(std::string_view(text));
  }
  // A copy of `text`, for a decoder that builds its result in a buffer it
  // reuses.
  std::string_view keep(std::string_view text) {
    if (text.empty()) return std::string_view("");
    char* copy = static_cast<char*>(arena_->allocate(text.size(), 1));
    std::memcpy(copy, text.data(), text.size());
    return std::string_view(copy, text.size());
  }
  std::string_view keep(const char* text) = delete;

 private:
  std::unique_ptr<Arena> own_;
  Arena* arena_;
};

enum class ValueKind : std::uint8_t {
  kString,
  kInteger,
  kFloat,
  kBoolean,
  kDateTime,
  kArray,
  kTable,
};

class Table;
struct Array;

// A Span kept in 32-bit offsets, which cover every text the reader accepts
// (see reader.h): a document holds two per entry, so their width counts.
// It converts to and from Span so that it reads and is set like one.
struct TextSpan {
  TextSpan() = default;
  TextSpan(Span span)
      : start(static_cast<std::uint32_t>(span.start)),
        end(static_cast<std::uint32_t>(span.end)) {}
  operator Span() const { return Span{start, end}; }

  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

// Laid out for size, 24 bytes: the document holds one per key and item.
// What a value holds beside its kind and span shares one place: a text
// (as a pointer and a 32-bit length, texts being under 4 GiB), a
// container, or a date-time packed into the same 12 bytes. A date-time
// keeps no text, since its text as written is the text of its span (see
// Document::written).
struct Value {
  ValueKind kind = ValueKind::kString;
  std::uint8_t radix = 10;  // integers: 10, 16, 8 or 2
  bool boolean = false;
  TextSpan span;

  // String: the decoded text. Integer: the digits, a sign only in radix 10,
  // no prefix, no underscores. Float: the text without underscores, or
  // inf / nan with an optional sign. Not for a date-time.
  std::string_view text() const {
    return std::string_view(text_data_, text_size_);
  }
  void set_text(std::string_view text) {
    text_data_ = text.data();
    text_size_ = static_cast<std::uint32_t>(text.size());
  }
  // Date-time only.
  DateTime datetime() const;
  void set_datetime(const DateTime& datetime);

 private:
  // A date-time's fields of a few bits each, packed (see set_datetime);
  // otherwise the length of the text.
  std::uint32_t text_size_ = 0;

 public:
  // Which member holds follows from `kind`.
  union {
    Table* table = nullptr;  // kTable
    Array* array;            // kArray
    // The text's first byte, for the kinds that have a text; the date-time's
    // year, offset and nanosecond for kDateTime. Use the accessors above.
    const char* text_data_;
    std::uint64_t datetime_wide_;
  };
};

// How a table came to exist; decides whether a later header or dotted key
// may add to it.
enum class TableOrigin : std::uint8_t {
  kHeader,          // defined by a standard or array-table header
  kImplicitParent,  // made as a parent on a header's path
  kDottedKey,       // made by a dotted key (also counts as made implicitly)
  kInline,          // written inline, or made by a dotted key inside one
};

// Hashes a key with a seed chosen when the process starts, so a document
// cannot be written to make every key of a table land in one bucket.
struct KeyHash {
  std::size_t operator()(std::string_view key) const noexcept;
};

struct Entry {
  std::string_view key;
  TextSpan key_span;
  Value value;
};

class Table {
 public:
  Table(TableOrigin origin, Arena& arena) : entries_(arena), origin_(origin) {}
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  TableOrigin origin() const { return origin_; }
  void set_origin(TableOrigin origin) { origin_ = origin; }

  // Constant time on average, whatever the number of entries.
  Value* find(std::string_view key);
  const Value* find(std::string_view key) const;

  // What find_or_add found or made. `value` lives until the next addition
  // to this table.
  struct Placement {
    Value* value;
    bool added;  // the key was absent and now holds an empty string value
  };
  // Finds `key`, or adds it with `key_span` for the caller to give it a
  // value: one lookup, and one hash, for the assembly's usual "is it there,
  // else put it there".
  Placement find_or_add(std::string_view key, Span key_span);
  // The key must be absent. The reference lives until the next insert.
  Value& insert(std::string_view key, Span key_span, Value value);

  // In insertion (document) order. Values may be changed in place; keys
  // must not be, or the index goes stale.
  std::span<const Entry> entries() const { return entries_.span(); }
  std::span<Entry> entries() { return entries_.span(); }
  // In ascending byte order of the keys, a prefix first.
  std::vector<const Entry*> sorted_entries() const;

  // For a table that nothing is expected to add to any more: its entries
  // move to a run of their number, and the run they leave goes to the next
  // table that grows. Adding to it later still works; it grows again.
  // Pointers to its values die.
  void shrink_to_fit() { entries_.shrink_to_fit(); }

 private:
  // Small tables are searched by a linear scan, which is faster than hashing
  // and needs no index; past this size the index takes over.
  static constexpr std::size_t kLinearScanLimit = 8;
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
  // since a table may hold a million keys.
  struct Slot {
    std::uint32_t tag;       // bits of the key's hash; also the bucket
    std::uint32_t position;  // index in entries_ plus one; 0 when free
  };
  std::size_t slot_count() const {
    return index_ == nullptr ? 0 : std::size_t{1} << index_class_;
  }
  // The slot holding `key`, or the free slot where probing for it ended.
  Slot* probe(std::string_view key, std::uint32_t tag) const;
  void index_entry(std::uint32_t tag, std::uint32_t position);
  void rebuild_index(unsigned size_class);
  // Appends the entry with an empty value and keeps the index up to date;
  // `tag` is the key's when the table is indexed, and `free_slot`, if set,
  // where probing for it ended.
  Value& append(std::string_view key, Span key_span, std::uint32_t tag,
               Slot* free_slot);
  static std::uint32_t tag_of(std::string_view key);

  ArenaArray<Entry> entries_;  // knows the arena, which the index uses too
  Slot* index_ = nullptr;
  std::uint8_t index_class_ = 0;
  TableOrigin origin_;
};

struct Array {
  Array(bool tables, Arena& arena) : items(arena), of_tables(tables) {}
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;

  // From two items: an array of one is rare, and one regrowth fewer per
  // array is worth more than the item it may leave unused.
  ArenaArray<Value, 1> items;
  bool of_tables = false;  // made by array-table headers
};

class Document {
 public:
  // The tree of `text`, which must outlive it: a date-time's text is read
  // from it.
  explicit Document(std::string_view text = {});
  // The tree stays where it is: pointers into it survive a move.
  Document(Document&&) noexcept = default;
  Document& operator=(Document&&) noexcept = default;

  // The root table: span empty at offset 0.
  Value& root() { return root_; }
  const Value& root() const { return root_; }

  // The text of `span` in the configuration text, as much of it as lies
  // inside: for a date-time, its text as written.
  std::string_view written(Span span) const {
    const std::size_t start = std::min(span.start, text_.size());
    return text_.substr(start,
                        std::clamp(span.end, start, text_.size()) - start);
  }

  Table* new_table(TableOrigin origin) {
    return new (arena_->allocate(sizeof(Table), alignof(Table)))
        Table(origin, *arena_);
  }
  Array* new_array(bool of_tables) {
    return new (arena_->allocate(sizeof(Array), alignof(Array)))
        Array(of_tables, *arena_);
  }
  TextStore& texts() { return texts_; }

  // Set by the assembly pass when a number it decoded fails to convert.
  // While it is unset no number in the tree can fail, and the record
  // mapping need not walk the tree to find one.
  void note_unconvertible_number() { unconvertible_number_ = true; }
  bool may_hold_unconvertible_number() const { return unconvertible_number_; }

 private:
  // Behind a pointer so that a move leaves every table, array and text
  // where it is.
  std::unique_ptr<Arena> arena_;
  TextStore texts_;
  std::string_view text_;
  Value root_;
  bool unconvertible_number_ = false;
};

// Tests only: "{a=int(1) b=[str(x)] t=table{}}", entries in document order.
// Tables show their origin (table, implicit, dotted, inline), arrays of
// tables use "[[ ]]", integers other than decimal show their radix
// ("int16(ff)"). With spans, every key and value is followed by "@start..end".
// Walks the tree with its own stack, so any depth is safe.
std::string dump(const Document& document, bool with_spans = false);

}  // namespace quorin
