#include "config/keys.h"

#include "config/strings.h"

namespace quorin {
namespace {

bool bare_key_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

std::string_view decode_key(std::string_view token, Quoting quoting,
                            std::size_t base, FaultCollector& faults,
                            TextStore& store) {
  switch (quoting) {
    case Quoting::kUnquoted:
      // Only a placeholder left by the grammar pass can be empty.
      if (token.empty()) faults.offer_at(FaultKind::kEmptyUnquotedKey, base);
      // Every byte of a non-ASCII letter is refused on its own; the first
      // fault is the one that counts.
      for (std::size_t i = 0; i < token.size(); ++i) {
        if (!bare_key_byte(token[i])) {
          faults.offer_at(FaultKind::kInvalidUnquotedKey, base + i);
        }
      }
      return token;
    case Quoting::kMultilineBasic:
      faults.offer_on(FaultKind::kMultilineBasicKey, base, base + token.size());
      break;
    case Quoting::kMultilineLiteral:
      faults.offer_on(FaultKind::kMultilineLiteralKey, base,
                      base + token.size());
      break;
    case Quoting::kBasic:
    case Quoting::kLiteral:
      break;
  }
  // Quoted keys read exactly like string values; a refused multi-line key
  // is decoded all the same so the pass can go on.
  return decode_string(token, quoting, base, faults, store);
}

}  // namespace quorin
