// SPDX-License-Identifier: Apache-2.0
// The cutter marks a token plain when the key decoder would pass it
// through untouched; the reader then takes the text as it stands. These
// tests hold the mark to what the decoder does.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "toml/faults/fault_collector.h"
#include "toml/faults/text_testing.h"
#include "toml/syntax/grammar.h"
#include "toml/syntax/token_testing.h"
#include "toml/tree/text_store.h"
#include "toml/values/keys.h"

namespace quorin {
namespace {

using testing_support::tokenize;

// A plain token is one the decoders would pass through untouched, so the
// reader takes its text as it stands: that must hold, with no fault, of
// every token marked plain. Every bare word and one-line string that
// decodes so must be marked too, or the shortcut is lost where it matters.
void expect_plain_marks(std::string_view text) {
  for (const Token& token : tokenize(text)) {
    Quoting quoting;
    switch (token.kind) {
      case TokenKind::kBareWord: quoting = Quoting::kUnquoted; break;
      case TokenKind::kBasicString: quoting = Quoting::kBasic; break;
      case TokenKind::kLiteralString: quoting = Quoting::kLiteral; break;
      default:
        EXPECT_FALSE(token.plain) << "token at " << token.begin;
        continue;
    }
    const std::string_view token_text =
        text.substr(token.begin, token.end - token.begin);
    SCOPED_TRACE(testing::PrintToString(std::string(token_text)));
    FaultCollector faults(testing_support::share(text));
    TextStore store;
    std::string scratch;
    const std::string_view decoded =
        decode_key(token_text, quoting, token.begin, faults, store, scratch);
    const bool passes_through = !faults.has_fault() &&
                                decoded == plain_text(token_text, quoting);
    EXPECT_EQ(token.plain, passes_through);
  }
}

TEST(TokenizePlain, MarksWhatTheDecodersPassThrough) {
  const std::string texts[] = {
      "key = \"value\"",
      "a-b_C9 = 'lit' # c",
      "\"\" = ''",
      "\"tab\there\" = 'tab\tthere'",
      "\"esc\\\"q\" = \"\\u00e9\" \"\\\\\"",
      "\"cr\rx\" = 'cr\rx'",
      "\"del\x7F\" = 'del\x7F' \"nul\x01\"",
      "\"open\n'open\n\"open",
      "'open",
      "\"\"\"ml\"\"\" = '''ml'''",
      "a+b = +1 1979-05-27T07:32:00Z \xC3\xA9t\xC3\xA9 a\"b x'y",
      "\"\xC3\xA9\" = '\xC3\xA9'",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    expect_plain_marks(text);
  }
  // Strings and words past a machine word, with the byte that ends each
  // plain run at every offset.
  for (std::size_t length = 0; length < 20; ++length) {
    const std::string x(length, 'x');
    for (const std::string_view stop :
         {"", "\\", "\t", "\r", "\x01", "\x7F", "\xC3\xA9", "+"}) {
      const std::string run = x + std::string(stop) + x;
      const std::string text =
          "\"" + run + "\" '" + run + "' " + run + " \"" + run;
      SCOPED_TRACE(testing::PrintToString(text));
      expect_plain_marks(text);
    }
  }
}

}  // namespace
}  // namespace quorin
