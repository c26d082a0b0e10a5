#include "config/tokenizer.h"

#include <array>

namespace quorin {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A table rather than a switch: the bare-word loop asks once per byte.
constexpr std::array<bool, 256> kEndsBareWord = [] {
  std::array<bool, 256> ends{};
  for (const char c : std::string_view("\t\n\r #,.=[]{}")) {
    ends[static_cast<unsigned char>(c)] = true;
  }
  return ends;
}();

bool ends_bare_word(char c) {
  return kEndsBareWord[static_cast<unsigned char>(c)];
}

// Cuts one token at a time; `pos_` only moves forward, and every byte is
// looked at once (a string token looks for its closing quotes as it goes).
class Tokenizer {
 public:
  Tokenizer(std::string_view text, std::size_t pos) : text_(text), pos_(pos) {}

  std::size_t pos() const { return pos_; }

  // The token at `pos_`, or the end token once the text is used up.
  Token next() {
    const std::size_t begin = pos_;
    if (begin >= text_.size()) {
      const auto end = static_cast<TextOffset>(text_.size());
      return Token{TokenKind::kEnd, end, end};
    }
    const TokenKind kind = cut();
    return Token{kind, static_cast<TextOffset>(begin),
                 static_cast<TextOffset>(pos_)};
  }

 private:
  bool at(std::size_t pos, char c) const {
    return pos < text_.size() && text_[pos] == c;
  }
  bool three_at(std::size_t pos, char quote) const {
    return at(pos, quote) && at(pos + 1, quote) && at(pos + 2, quote);
  }

  // Moves past one token starting at `pos_` and names its kind.
  TokenKind cut() {
    const char c = text_[pos_];
    switch (c) {
      case ' ':
      case '\t':
        while (at(pos_, ' ') || at(pos_, '\t')) ++pos_;
        return TokenKind::kWhitespace;
      case '\n':
        ++pos_;
        return TokenKind::kNewline;
      case '\r':
        pos_ += at(pos_ + 1, '\n') ? 2 : 1;
        return TokenKind::kNewline;
      case '#':
        while (pos_ < text_.size() && text_[pos_] != '\n' &&
               text_[pos_] != '\r') {
          ++pos_;
        }
        return TokenKind::kComment;
      case '"':
        if (three_at(pos_, '"')) {
          multiline_string('"', /*escapes=*/true);
          return TokenKind::kMultilineBasicString;
        }
        line_string('"', /*escapes=*/true);
        return TokenKind::kBasicString;
      case '\'':
        if (three_at(pos_, '\'')) {
          multiline_string('\'', /*escapes=*/false);
          return TokenKind::kMultilineLiteralString;
        }
        line_string('\'', /*escapes=*/false);
        return TokenKind::kLiteralString;
      case ',':
        ++pos_;
        return TokenKind::kComma;
      case '.':
        ++pos_;
        return TokenKind::kDot;
      case '=':
        ++pos_;
        return TokenKind::kEquals;
      case '[':
        ++pos_;
        return TokenKind::kLeftBracket;
      case ']':
        ++pos_;
        return TokenKind::kRightBracket;
      case '{':
        ++pos_;
        return TokenKind::kLeftBrace;
      case '}':
        ++pos_;
        return TokenKind::kRightBrace;
      default:
        // Quotes after the first byte belong to the word: `a"b` is one token.
        ++pos_;
        while (pos_ < text_.size() && !ends_bare_word(text_[pos_])) ++pos_;
        return TokenKind::kBareWord;
    }
  }

  // A one-line string: ends after its closing quote, or just before a line
  // feed, or at the end of the text. A carriage return before that line feed
  // stays inside, so an unclosed string's fault lands after it.
  void line_string(char quote, bool escapes) {
    ++pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\n') return;
      if (c == quote) {
        ++pos_;
        return;
      }
      if (escapes && c == '\\' && (at(pos_ + 1, '"') || at(pos_ + 1, '\\'))) {
        pos_ += 2;
      } else {
        ++pos_;
      }
    }
  }

  // A multi-line string: ends after the first unescaped triple quote plus up
  // to two more quotes (so the content may end in one or two quotes), or at
  // the end of the text.
  void multiline_string(char quote, bool escapes) {
    pos_ += 3;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (escapes && c == '\\' && (at(pos_ + 1, '"') || at(pos_ + 1, '\\'))) {
        pos_ += 2;
      } else if (three_at(pos_, quote)) {
        pos_ += 3;
        for (int extra = 0; extra < 2 && at(pos_, quote); ++extra) ++pos_;
        return;
      } else {
        ++pos_;
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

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

TokenStream::TokenStream(std::string_view text) : text_(text) {
  if (text_.starts_with(kByteOrderMark)) pos_ = kByteOrderMark.size();
}

Token TokenStream::next() {
  Tokenizer tokenizer(text_, pos_);
  const Token token = tokenizer.next();
  pos_ = tokenizer.pos();
  return token;
}

std::size_t TokenStream::next(Token* out, std::size_t count) {
  Tokenizer tokenizer(text_, pos_);
  std::size_t made = 0;
  while (made < count) {
    out[made] = tokenizer.next();
    if (out[made++].kind == TokenKind::kEnd) break;
  }
  pos_ = tokenizer.pos();
  return made;
}

std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  TokenStream stream(text);
  do {
    tokens.push_back(stream.next());
  } while (tokens.back().kind != TokenKind::kEnd);
  return tokens;
}

void append_dump_text(std::string& out, std::string_view text) {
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
