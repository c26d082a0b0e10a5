// SPDX-License-Identifier: Apache-2.0
// Tests only: the cutter's tokens as a list, and a word per token to compare
// them by.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "toml/syntax/token_cutter.h"
#include "toml/syntax/tokens.h"

namespace quorin::testing_support {

// Every token of the text, whitespace included, ending with the end token:
// the same cuts the grammar pass takes one at a time.
inline std::vector<Token> tokenize(std::string_view text) {
  TokenCutter cutter(text);
  std::vector<Token> tokens;
  std::size_t at = cutter.start();
  do {
    tokens.push_back(cutter.cut(at));
    at = tokens.back().end;
  } while (tokens.back().kind != TokenKind::kEnd);
  return tokens;
}

// Appends `text` to `out`, bytes outside printable ASCII written as \xNN.
inline void append_dump_text(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
}

// Keep in sync with TokenKind in tokens.h.
inline std::string_view token_kind_name(TokenKind kind) {
  switch (kind) {
    case TokenKind::kWhitespace: return "ws";
    case TokenKind::kNewline: return "nl";
    case TokenKind::kComment: return "comment";
    case TokenKind::kBasicString: return "basic";
    case TokenKind::kLiteralString: return "literal";
    case TokenKind::kMultilineBasicString: return "mlbasic";
    case TokenKind::kMultilineLiteralString: return "mlliteral";
    case TokenKind::kComma: return "comma";
    case TokenKind::kDot: return "dot";
    case TokenKind::kEquals: return "eq";
    case TokenKind::kLeftBracket: return "lbracket";
    case TokenKind::kRightBracket: return "rbracket";
    case TokenKind::kLeftBrace: return "lbrace";
    case TokenKind::kRightBrace: return "rbrace";
    case TokenKind::kBareWord: return "bare";
    case TokenKind::kEnd: return "end";
  }
  return "?";
}

// One word per token, separated by spaces, such as
// "bare(lancedb_path) ws eq ws basic(\"/x\") nl end". Bare words, strings and
// comments show their text in parentheses; a newline of a carriage return and
// a line feed is "nl(crlf)", a lone carriage return "nl(cr)".
inline std::string dump(std::string_view text,
                        const std::vector<Token>& tokens) {
  std::string out;
  for (const Token& token : tokens) {
    if (!out.empty()) out += ' ';
    out += token_kind_name(token.kind);
    const std::string_view token_text =
        text.substr(token.begin, token.end - token.begin);
    switch (token.kind) {
      case TokenKind::kNewline:
        if (token_text == "\r") out += "(cr)";
        if (token_text == "\r\n") out += "(crlf)";
        break;
      case TokenKind::kComment:
      case TokenKind::kBasicString:
      case TokenKind::kLiteralString:
      case TokenKind::kMultilineBasicString:
      case TokenKind::kMultilineLiteralString:
      case TokenKind::kBareWord:
        out += '(';
        append_dump_text(out, token_text);
        out += ')';
        break;
      default:
        break;
    }
  }
  return out;
}

}  // namespace quorin::testing_support
