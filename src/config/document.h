// The document tree that the assembly pass builds and the record mapping
// reads. Every value keeps its kind and span; numbers stay decoded text with
// their radix until the mapping converts them. Tables and arrays are owned
// by the Document in stable storage and values point at them, so the tree is
// freed without recursion however deeply it nests. Decoded texts are views:
// of the configuration text when decoding changed nothing, otherwise of a
// text kept by the document's TextStore. The configuration text must outlive
// the document.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "config/datetime.h"
#include "config/faults.h"

namespace quorin {

// Owns decoded texts that differ from what the configuration text holds.
class TextStore {
 public:
  std::string_view keep(std::string text) {
    return texts_.emplace_back(std::move(text));
  }
  // A copy of `text`, for a decoder that builds its result in a buffer it
  // reuses.
  std::string_view keep(std::string_view text) {
    return texts_.emplace_back(text);
  }
  std::string_view keep(const char* text) = delete;

 private:
  std::deque<std::string> texts_;  // a deque never moves its elements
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

// Laid out for size, 64 bytes: the document holds one per key and item.
struct Value {
  ValueKind kind = ValueKind::kString;
  std::uint8_t radix = 10;  // integers: 10, 16, 8 or 2
  bool boolean = false;
  DateTime datetime;
  TextSpan span;
  // String: the decoded text. Integer: the digits, a sign only in radix 10,
  // no prefix, no underscores. Float: the text without underscores, or
  // inf / nan with an optional sign. Date-time: the text as written.
  std::string_view text;
  Table* table = nullptr;  // kTable
  Array* array = nullptr;  // kArray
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
  explicit Table(TableOrigin origin) : origin_(origin) {}

  TableOrigin origin() const { return origin_; }
  void set_origin(TableOrigin origin) { origin_ = origin; }

  // Constant time on average, whatever the number of entries.
  Value* find(std::string_view key);
  const Value* find(std::string_view key) const;
  // The key must be absent. The reference lives until the next insert.
  Value& insert(std::string_view key, Span key_span, Value value);

  // In insertion (document) order. Values may be changed in place; keys
  // must not be, or the index goes stale.
  const std::vector<Entry>& entries() const { return entries_; }
  std::vector<Entry>& entries() { return entries_; }
  // In ascending byte order of the keys, a prefix first.
  std::vector<const Entry*> sorted_entries() const;

 private:
  // Small tables are searched by a linear scan, which is faster than hashing
  // and costs no allocation; past this size the index takes over.
  static constexpr std::size_t kLinearScanLimit = 8;

  TableOrigin origin_;
  std::vector<Entry> entries_;
  // An open-addressing index over entries_, linear probing, at most half
  // full; empty until the table outgrows the scan. A flat array rather than
  // a node-based map, since a table may hold a million keys.
  struct Slot {
    std::uint32_t tag = 0;       // bits of the key's hash; also the bucket
    std::uint32_t position = 0;  // index in entries_ plus one; 0 when free
  };
  void index_entry(std::uint32_t tag, std::uint32_t position);
  void rebuild_index(std::size_t capacity);
  static std::uint32_t tag_of(std::string_view key);

  std::vector<Slot> index_;
};

struct Array {
  bool of_tables = false;  // made by array-table headers
  std::vector<Value> items;
};

class Document {
 public:
  Document();
  Document(Document&&) noexcept = default;
  Document& operator=(Document&&) noexcept = default;

  // The root table: span empty at offset 0.
  Value& root() { return root_; }
  const Value& root() const { return root_; }

  Table* new_table(TableOrigin origin) { return &tables_.emplace_back(origin); }
  Array* new_array(bool of_tables) {
    Array* array = &arrays_.emplace_back();
    array->of_tables = of_tables;
    return array;
  }
  TextStore& texts() { return texts_; }

  // Set by the assembly pass when a number it decoded fails to convert.
  // While it is unset no number in the tree can fail, and the record
  // mapping need not walk the tree to find one.
  void note_unconvertible_number() { unconvertible_number_ = true; }
  bool may_hold_unconvertible_number() const { return unconvertible_number_; }

 private:
  std::deque<Table> tables_;
  std::deque<Array> arrays_;
  TextStore texts_;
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
