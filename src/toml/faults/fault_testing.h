// SPDX-License-Identifier: Apache-2.0
// Tests only: what the decoder tests expect of the first fault a decoder
// offers. Decoders see one token of an imagined whole text at some non-zero
// base, so each expected position, given relative to the token, also proves
// the shift from token to text offsets.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>

#include "toml/faults/fault_collector.h"
#include "toml/faults/parse_error.h"
#include "toml/faults/text_testing.h"

namespace quorin::testing_support {

struct Fault {
  FaultKind kind;
  std::size_t start;  // token-relative
  std::size_t end;
};

inline void expect_first_fault(FaultCollector& faults,
                               const std::optional<Fault>& want,
                               std::size_t base) {
  std::optional<ConfigParseError> got = faults.take();
  if (!want) {
    EXPECT_FALSE(got) << "unexpected fault: " << got->message();
    return;
  }
  ASSERT_TRUE(got) << "no fault offered";
  EXPECT_EQ(got->message(),
            compose_fault_message(SyntaxFault{want->kind, std::nullopt}));
  ASSERT_TRUE(got->span());
  EXPECT_EQ(got->span()->start, base + want->start);
  EXPECT_EQ(got->span()->end, base + want->end);
}

}  // namespace quorin::testing_support
