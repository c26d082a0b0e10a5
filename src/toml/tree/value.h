// SPDX-License-Identifier: Apache-2.0
// A value of the document tree: its kind, its span in the configuration
// text, and what it holds. Numbers stay decoded text with their radix; the
// assembly notes beside them whether they convert.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "toml/faults/span.h"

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

// A decoded text in 51 bits beside the span it was written in: its first
// byte's address (in 48 bits, which the arena and the document check of
// all they are given; see fits) and how much
// shorter than the span it is. Almost every text is its span less a known
// number of delimiter bytes (none for a bare key or a number, two quotes,
// six or more for a multi-line string), so its length costs three bits; a
// text that lost some other count of bytes to its escapes or underscores
// is a copy the TextStore made, which keeps its length in the four bytes
// before it (text_store.h).
namespace packed_text {

inline constexpr unsigned kAddressBits = 48;
inline constexpr std::uint64_t kAddressMask =
    (std::uint64_t{1} << kAddressBits) - 1;
// The span lengths less the text's length that a code stands for: none (a
// bare key, a number), the two quotes of a string or the prefix of a radix,
// the six quotes of a multi-line string and, past them, the line feed or
// carriage return and line feed after its opening; then the one opening
// quote of a string and the three of a multi-line string that were left
// unclosed (their fault frees the tree, but only once it is built). The
// last code marks a text whose length is stored before it.
inline constexpr std::uint32_t kShortening[] = {0, 2, 6, 7, 8, 1, 3};
inline constexpr std::uint8_t kStoredLength = 7;

// The packing is laid out for 64-bit addresses of which user space uses
// the low 47 or 48 bits, as on x86-64 and arm64 Linux: a larger address
// would lose its top bits.
static_assert(sizeof(void*) == 8 && sizeof(std::uintptr_t) == 8,
              "a tree value packs a 64-bit address into 48 bits");

// Whether the `bytes` at `address`, and the address just past them, have
// addresses the packing keeps. Linux hands user space no higher address
// unless asked to (a 5-level page table maps past 2^47 only for a mapping
// hinted there), so this holds; the arena and the document check it once
// per block and once per text, and refuse memory that fails it as memory
// they cannot get.
inline bool fits(std::uintptr_t address, std::size_t bytes) {
  constexpr std::uintptr_t kLimit = std::uintptr_t{1} << kAddressBits;
  return address < kLimit && bytes < kLimit - address;
}

inline const char* pointer(std::uint64_t address) {
  return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(address));
}

// The code of `size` within a span of `span_size` bytes, or kStoredLength.
inline std::uint8_t code_of(std::size_t size, std::uint32_t span_size) {
  // kShortening inverted.
  static constexpr std::uint8_t kCodes[] = {
      0, 5, 1, 6, kStoredLength, kStoredLength, 2, 3, 4};
  if (size > span_size) return kStoredLength;
  const std::size_t shortening = span_size - size;
  return shortening < sizeof kCodes ? kCodes[shortening] : kStoredLength;
}

// The text at `data` of the length `code` gives within `span_size` bytes.
inline std::string_view text_of(const char* data, std::uint8_t code,
                                std::uint32_t span_size) {
  if (code == kStoredLength) {
    std::uint32_t size = 0;
    std::memcpy(&size, data - sizeof size, sizeof size);
    return std::string_view(data, size);
  }
  return std::string_view(data, span_size - kShortening[code]);
}

}  // namespace packed_text

// Laid out for size, 16 bytes: the document holds one per key and item.
// Beside the span, the address of what the value holds (its text, its
// table or its array) in 48 bits, its kind and the few bits the kinds
// need. Nothing in it is wider than four bytes, so that an entry, a key of
// four bytes before it, packs into 20 (see Entry). A date-time keeps only
// its text as written, which is its span, and is read again from it when
// asked.
struct Value {
  TextSpan span;

 private:
  std::uint32_t address_low_ = 0;
  std::uint16_t address_high_ = 0;

 public:
  ValueKind kind = ValueKind::kString;

 private:
  std::uint8_t radix_code_ : 2 = 0;  // integers: 10, 16, 8, 2

 public:
  bool boolean : 1 = false;
  // Integers and floats: set by the assembly when the number fits no
  // integer class, or is a float that rounds to an infinity its text does
  // not write. The record mapping refuses it without converting it again.
  bool overflows : 1 = false;

 private:
  std::uint8_t text_code_ : 3 = 0;  // see packed_text

 public:
  // String: the decoded text. Integer: the digits, a sign only in radix 10,
  // no prefix, no underscores. Float: the text without underscores, or
  // inf / nan with an optional sign. Date-time: its text as written.
  std::string_view text() const {
    return packed_text::text_of(packed_text::pointer(address()), text_code_,
                                span.end - span.start);
  }
  // `span` must be set first: the text's length is kept against it. A text
  // that is not its span less a usual count of delimiters must be a copy
  // the TextStore made (see TextStore::set_text).
  void set_text(std::string_view text) {
    set_address(reinterpret_cast<std::uintptr_t>(text.data()));
    text_code_ = packed_text::code_of(text.size(), span.end - span.start) & 7u;
  }
  // Sets the text and returns true when its length follows from the span;
  // otherwise changes nothing.
  bool set_text_if_fits(std::string_view text) {
    const std::uint8_t code =
        packed_text::code_of(text.size(), span.end - span.start);
    if (code == packed_text::kStoredLength) return false;
    set_address(reinterpret_cast<std::uintptr_t>(text.data()));
    text_code_ = code & 7u;
    return true;
  }

  std::uint8_t radix() const {
    constexpr std::uint8_t kRadixes[] = {10, 16, 8, 2};
    return kRadixes[radix_code_];
  }
  void set_radix(std::uint8_t radix) {
    radix_code_ = radix == 16 ? 1 : radix == 8 ? 2 : radix == 2 ? 3 : 0;
  }

  // kTable and kArray only.
  Table* table() const {
    return reinterpret_cast<Table*>(static_cast<std::uintptr_t>(address()));
  }
  Array* array() const {
    return reinterpret_cast<Array*>(static_cast<std::uintptr_t>(address()));
  }
  void set_table(Table* table) {
    set_address(reinterpret_cast<std::uintptr_t>(table));
  }
  void set_array(Array* array) {
    set_address(reinterpret_cast<std::uintptr_t>(array));
  }

 private:
  std::uint64_t address() const {
    return std::uint64_t{address_low_} | std::uint64_t{address_high_} << 32;
  }
  // The top sixteen bits go: see packed_text::fits.
  void set_address(std::uintptr_t address) {
    address_low_ = static_cast<std::uint32_t>(address);
    address_high_ = static_cast<std::uint16_t>(address >> 32);
  }
};

// The document holds one per key and item; keep it from growing unnoticed,
// and from needing more than four-byte alignment.
static_assert(sizeof(Value) == 16 && alignof(Value) == 4);

}  // namespace quorin
