// SPDX-License-Identifier: Apache-2.0
// Tests only: the table row shared by the tests of the single-token
// decoders (keys, strings): a token in one quoting, the text it must decode
// to and the first fault it must offer, with the printer and the test-name
// generator that make the ctest list read as words.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "toml/faults/fault_testing.h"
#include "toml/syntax/grammar.h"

namespace quorin::testing_support {

struct DecoderCase {
  std::string name;
  Quoting quoting;
  std::string token;
  std::string want;
  std::optional<Fault> fault;  // the first one offered, token-relative
};

inline void PrintTo(const DecoderCase& c, std::ostream* os) { *os << c.name; }

inline std::string decoder_case_name(
    const ::testing::TestParamInfo<DecoderCase>& param) {
  return param.param.name;
}

}  // namespace quorin::testing_support
