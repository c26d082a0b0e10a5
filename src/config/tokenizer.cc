/*
 * Cuts a configuration text into a list of tokens and prints such a list as one line of words. The
 * stream holds the text and the offset of the next token; each step cuts there and moves to the
 * cut token's end. tokenize repeats the step until the end token, and dump looks the byte ranges
 * up again, so it must get the same text the tokens came from.
 */
#include "config/tokenizer.h"

#include "config/token_cutter.h"

namespace quorin {
namespace {

// Keep in sync with TokenKind in tokenizer.h.
std::string_view token_kind_name(TokenKind kind) {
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

bool shows_text(TokenKind kind) {
  switch (kind) {
    case TokenKind::kComment:
    case TokenKind::kBasicString:
    case TokenKind::kLiteralString:
    case TokenKind::kMultilineBasicString:
    case TokenKind::kMultilineLiteralString:
    case TokenKind::kBareWord:
      return true;
    default:
      return false;
  }
}

}  // namespace

TokenStream::TokenStream(std::string_view text)
    : text_(text), pos_(TokenCutter(text).start()) {}

Token TokenStream::next() {
  // A new cutter for each token loses nothing here: the cut depends on the text and the offset
  // alone, and the one thing a cutter remembers, a comment's control bytes, is not asked for.
  const Token token = TokenCutter(text_).cut(pos_);
  pos_ = token.end;
  return token;
}

std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  TokenStream stream(text);
  do {
    // The end token is stored before the test, so an empty text gives a list of one.
    tokens.push_back(stream.next());
  } while (tokens.back().kind != TokenKind::kEnd);
  return tokens;
}

void append_dump_text(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    // Unsigned first, since a negative char would index kHex out of range below: 0xC3 gives digits
    // 12 and 3, written \xC3.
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

std::string dump(std::string_view text, const std::vector<Token>& tokens) {
  std::string out;
  for (const Token& token : tokens) {
    if (!out.empty()) out += ' ';
    out += token_kind_name(token.kind);
    if (token.kind == TokenKind::kNewline && token.end - token.begin == 1 &&
        text[token.begin] == '\r') {
      out += "(cr)";
    } else if (token.kind == TokenKind::kNewline &&
               token.end - token.begin == 2) {
      out += "(crlf)";
    } else if (shows_text(token.kind)) {
      out += '(';
      append_dump_text(out, text.substr(token.begin, token.end - token.begin));
      out += ')';
    }
  }
  return out;
}

}  // namespace quorin
