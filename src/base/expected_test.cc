// SPDX-License-Identifier: Apache-2.0
#include "base/expected.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace quorin {
namespace {

using Result = expected<bool, std::string>;

std::string describe(const Result& result) {
  if (!result) return "error " + result.error();
  return *result ? "true" : "false";
}

// bool converts from anything that tests as true or false, an expected
// included: a copy of a non-const result must still go through the copy
// constructor, or an error would come out as a value.
TEST(ExpectedTest, CopiesAndMovesKeepWhatWasHeld) {
  const Result originals[] = {Result(true), Result(false),
                              Result(unexpected(std::string("lost")))};
  for (const Result& original : originals) {
    SCOPED_TRACE(describe(original));
    Result source = original;
    Result copied(source);
    Result assigned(true);
    assigned = source;
    Result moved(std::move(source));
    EXPECT_EQ(describe(copied), describe(original));
    EXPECT_EQ(describe(assigned), describe(original));
    EXPECT_EQ(describe(moved), describe(original));
  }
}

}  // namespace
}  // namespace quorin
