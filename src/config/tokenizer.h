// The first step of the TOML reader: the whole text cut into tokens in one
// forward walk. A token is a kind and a byte range of the whole text; nothing
// carries a line or column. A leading byte order mark is skipped but counted
// in every offset. The list always ends with one empty end token.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorin {

// Offsets are kept in 32 bits to halve the token and event lists; the reader
// refuses texts that do not fit (see reader.h).
using TextOffset = std::uint32_t;

// Keep in sync with token_kind_name in tokenizer.cc.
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

std::vector<Token> tokenize(std::string_view text);

// The same tokens one at a time, for a pass that takes them as they come
// rather than from the whole list: nothing but a position is kept.
class TokenStream {
 public:
  explicit TokenStream(std::string_view text);
  // The next token; once the text is used up, the end token every time.
  Token next();

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Tests only: one word per token, separated by spaces, such as
// "bare(lancedb_path) ws eq ws basic(\"/x\") nl end". Bare words, strings and
// comments show their text in parentheses; a newline of a carriage return and
// a line feed is "nl(crlf)", a lone carriage return "nl(cr)". Bytes outside
// printable ASCII are written as \xNN.
std::string dump(std::string_view text, const std::vector<Token>& tokens);

// Tests only: appends `text` to `out` the way dump() shows token text.
void append_dump_text(std::string& out, std::string_view text);

}  // namespace quorin
