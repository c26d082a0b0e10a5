// SPDX-License-Identifier: Apache-2.0
// A value of the document tree: its kind, its span in the configuration
// text, and what it holds. Numbers stay decoded text with their radix; the
// assembly notes beside them whether they convert.
#pragma once

#include <cstdint>
#include <string_view>

#include "toml/faults/span.h"
#include "toml/tree/datetime_value.h"

namespace quorin {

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
// text_of in span.h).
struct Value {
  ValueKind kind = ValueKind::kString;
  std::uint8_t radix = 10;  // integers: 10, 16, 8 or 2
  bool boolean = false;
  // Integers and floats: set by the assembly when the number fits no
  // integer class, or is a float that rounds to an infinity its text does
  // not write. The record mapping refuses it without converting it again.
  bool overflows = false;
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
  DateTime datetime() const { return unpack_datetime(text_size_, datetime_wide_); }
  void set_datetime(const DateTime& datetime) {
    const PackedDateTime packed = pack_datetime(datetime);
    text_size_ = packed.narrow;
    datetime_wide_ = packed.wide;
  }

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

// The document holds one per key and item; keep it from growing unnoticed.
static_assert(sizeof(Value) <= 24);

}  // namespace quorin
