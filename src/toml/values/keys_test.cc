// SPDX-License-Identifier: Apache-2.0
#include "toml/values/keys.h"

#include <gtest/gtest.h>

#include "support/decoder_case.h"
#include "toml/faults/fault_testing.h"

#include <optional>
#include <ostream>
#include <string>

namespace quorin {
namespace {

using testing_support::expect_first_fault;
using testing_support::Fault;

// Key parts sit at this offset in an imagined whole text.
constexpr std::size_t kBase = 200;

using Case = testing_support::DecoderCase;

using F = FaultKind;
using Q = Quoting;

// Each entry gives the token, the text it decodes to and the first fault, if any, with positions
// counted from the start of the token. The multi-line basic key spans 3 + 5 + 3 = 11 bytes, hence
// 0 to 11, while an unclosed string is reported just past its last byte. The accented literals are
// split before "es" because a hex escape would otherwise take in the "e".
const Case kCases[] = {
    {"bare", Q::kUnquoted, "lancedb_path", "lancedb_path", {}},
    {"bare_every_allowed_byte", Q::kUnquoted, "AZaz09-_", "AZaz09-_", {}},
    {"bare_digits_only", Q::kUnquoted, "1234", "1234", {}},
    {"bare_bad_byte", Q::kUnquoted, "db$x", "db$x",
     Fault{F::kInvalidUnquotedKey, 2, 2}},
    // The first byte of the two-byte letter is the first fault.
    {"bare_accented_letter", Q::kUnquoted, "donn\xC3\xA9" "es",
     "donn\xC3\xA9" "es", Fault{F::kInvalidUnquotedKey, 4, 4}},
    {"bare_first_bad_byte_counts", Q::kUnquoted, "a+b:c", "a+b:c",
     Fault{F::kInvalidUnquotedKey, 1, 1}},
    {"placeholder", Q::kUnquoted, "", "", Fault{F::kEmptyUnquotedKey, 0, 0}},
    {"basic", Q::kBasic, R"("lancedb_path")", "lancedb_path", {}},
    {"basic_with_escape", Q::kBasic, R"("a\u0062c")", "abc", {}},
    {"basic_empty", Q::kBasic, R"("")", "", {}},
    {"basic_unclosed", Q::kBasic, R"("key)", "key",
     Fault{F::kBasicStringUnclosed, 4, 4}},
    {"basic_bad_escape", Q::kBasic, R"("a\qb")", R"(a\qb)",
     Fault{F::kMissingEscapedValue, 3, 3}},
    {"literal", Q::kLiteral, R"('a.b\c')", R"(a.b\c)", {}},
    {"literal_bad_byte", Q::kLiteral, "'a\x01'", "a\x01",
     Fault{F::kLiteralStringBadByte, 2, 2}},
    {"multiline_basic", Q::kMultilineBasic, R"("""k\x41""")", "kA",
     Fault{F::kMultilineBasicKey, 0, 11}},
    {"multiline_literal", Q::kMultilineLiteral, "'''k'''", "k",
     Fault{F::kMultilineLiteralKey, 0, 7}},
    // The refusal of the form comes before what the content holds.
    {"multiline_refused_before_unclosed", Q::kMultilineBasic, "\"\"\"k", "k",
     Fault{F::kMultilineBasicKey, 0, 4}},
};

class DecodeKeyTest : public testing::TestWithParam<Case> {};

TEST_P(DecodeKeyTest, DecodesAndOffersFirstFault) {
  const Case& c = GetParam();
  FaultCollector faults(testing_support::share(""));
  TextStore store;
  std::string scratch;
  // The decoded text is checked for refused keys too, since decoding goes on after a fault. The
  // result is only a view, so the store and the scratch buffer must outlive the comparison.
  EXPECT_EQ(decode_key(c.token, c.quoting, kBase, faults, store, scratch),
            c.want);
  // The base goes in here as well, because decode_key adds it to every position it reports.
  expect_first_fault(faults, c.fault, kBase);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DecodeKeyTest, testing::ValuesIn(kCases),
    testing_support::decoder_case_name);

// Compares addresses, not contents: a copy of the key would read the same, but a valid bare key
// has to be returned as a view of the token. The size check rules out a mere prefix.
TEST(DecodeKey, BareKeyIsTheTokenItself) {
  const std::string_view token = "lancedb_path";
  FaultCollector faults(testing_support::share(""));
  TextStore store;
  std::string scratch;
  const std::string_view key =
      decode_key(token, Quoting::kUnquoted, 0, faults, store, scratch);
  EXPECT_EQ(key.data(), token.data());
  EXPECT_EQ(key.size(), token.size());
}

}  // namespace
}  // namespace quorin
