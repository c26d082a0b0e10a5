// SPDX-License-Identifier: Apache-2.0
// The first step of the TOML reader: the text cut into tokens in one
// forward walk (token_cutter.h), each cut as the grammar pass reaches it. A
// token is a kind and a byte range of the whole text; nothing carries a line
// or column. A leading byte order mark is skipped but counted in every
// offset. Once the text is used up, every cut is one empty end token.
#pragma once

#include <cstdint>

namespace quorin {

// Offsets are kept in 32 bits to keep tokens and events small; the reader
// refuses texts that do not fit (see reader.cc).
using TextOffset = std::uint32_t;

// Keep in sync with token_kind_name in token_testing.h.
enum class TokenKind : std::uint8_t {
  kWhitespace,
  kNewline,
  kComment,
  kBasicString,
  kLiteralString,
  kMultilineBasicString,
  kMultilineLiteralString,
  kComma,
  kDot,
  kEquals,
  kLeftBracket,
  kRightBracket,
  kLeftBrace,
  kRightBrace,
  kBareWord,
  kEnd,
};

struct Token {
  TokenKind kind;
  // A bare word made only of bare-key bytes, or a closed one-line string
  // with no backslash and no control byte but the tab: its text needs no
  // decoding, and no fault can come of it. Never set on other kinds.
  bool plain;
  TextOffset begin;
  TextOffset end;
};

}  // namespace quorin
