// SPDX-License-Identifier: Apache-2.0
#include "toml/faults/parse_error.h"

#include <gtest/gtest.h>

#include "toml/faults/fault_collector.h"
#include "toml/faults/text_testing.h"

namespace quorin {
namespace {

// Covers the three shapes a message can take: a description with expected items, as for
// kUnclosedArray; one without, as for kRecursionDepth; and kExtraEquals, whose expectation reads
// as the word nothing. Literal tokens stand in backquotes, words such as newline do not.
TEST(ComposeFaultMessage, JoinsDescriptionAndExpectedItems) {
  struct Case {
    FaultKind kind;
    std::string_view want;
  };
  const Case cases[] = {
      {FaultKind::kUnclosedArray, "unclosed array, expected `]`"},
      {FaultKind::kUnexpectedKeyOrValue,
       "unexpected key or value, expected newline, `#`"},
      {FaultKind::kInvalidUnquotedKey,
       "invalid unquoted key, expected letters, numbers, `-`, `_`"},
      {FaultKind::kInvalidKeyValuePair, "invalid key-value pair, expected key"},
      {FaultKind::kExtraEquals, "extra `=`, expected nothing"},
      {FaultKind::kKeyRecursionLimit, "recursion limit"},
      {FaultKind::kRecursionDepth,
       "cannot recurse further; max recursion depth met"},
      {FaultKind::kMissingEscapedValue,
       "missing escaped value, expected `b`, `e`, `f`, `n`, `r`, `t`, `\\`, "
       "`\"`, `x`, `u`, `U`"},
      {FaultKind::kMissingOpeningQuoteTripleDouble,
       "missing opening quote, expected `\"\"\"`"},
      {FaultKind::kInvalidDateTime, "invalid datetime"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(compose_fault_message(SyntaxFault{c.kind, std::nullopt}), c.want);
  }
}

TEST(FaultCollector, KeepsTheFirstFaultWithItsPositionAndText) {
  const std::string text = "a = [1\n";
  const std::shared_ptr<const std::string> held = testing_support::share(text);
  FaultCollector faults(held);
  EXPECT_FALSE(faults.has_fault());
  // Offset 6 is the line feed after the 1, so the span is the empty {6, 6}. The second offer lies
  // earlier in the text and still loses: the order of offering decides, not the position.
  faults.offer_at(FaultKind::kUnclosedArray, 6);
  faults.offer_at(FaultKind::kDuplicateKey, 0);
  std::optional<ConfigParseError> kept = faults.take();
  // Ends the test on an empty result, since the lines below dereference it.
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->message(), "unclosed array, expected `]`");
  EXPECT_EQ(kept->span(), (Span{6, 6}));
  // Compares pointers, so a copy with equal contents would fail.
  EXPECT_EQ(kept->input(), held) << "the kept fault shares the text";
}

TEST(ConfigParseError, FirstSpanDecidesAndInputIsShared) {
  ConfigParseError fault = ConfigParseError::from_message("m");
  EXPECT_FALSE(fault.span().has_value());
  fault.fill_span({3, 4});
  // {0, 0} starts before {3, 4} and is still ignored, so a later caller cannot move a position
  // already set.
  fault.fill_span({0, 0});
  EXPECT_EQ(fault.span(), (Span{3, 4}));
  fault.attach_input(testing_support::share("first"));
  const std::shared_ptr<const std::string> second =
      testing_support::share("second");
  // Unlike the span, the text is replaced by a later call.
  fault.attach_input(second);
  EXPECT_EQ(fault.input(), second) << "the text is shared, not copied";
  EXPECT_EQ(*fault.input(), "second");
}

}  // namespace
}  // namespace quorin
