// SPDX-License-Identifier: Apache-2.0
#include "toml/values/keys.h"

#include "base/byte_classes.h"
#include "toml/values/strings.h"

namespace quorin {

std::string_view decode_key(std::string_view token, Quoting quoting,
                            std::size_t base, FaultCollector& faults,
                            TextStore& store, std::string& scratch) {
  if (quoting == Quoting::kUnquoted && !token.empty()) {
    // The common case first: a bare key of valid bytes is its own text.
    if (bare_key_prefix(token) == token.size()) return token;
  }
  switch (quoting) {
    case Quoting::kUnquoted: {
      // Only a placeholder left by the grammar pass can be empty.
      if (token.empty()) faults.offer_at(FaultKind::kEmptyUnquotedKey, base);
      std::size_t i = bare_key_prefix(token);
      // Every byte of a non-ASCII letter is refused on its own; the first
      // fault is the one that counts.
      for (; i < token.size(); ++i) {
        if (!is_bare_key_byte(token[i])) {
          faults.offer_at(FaultKind::kInvalidUnquotedKey, base + i);
        }
      }
      return token;
    }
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
  return decode_string(token, quoting, base, faults, store, scratch);
}

}  // namespace quorin
