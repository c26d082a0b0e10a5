// SPDX-License-Identifier: Apache-2.0
// How the fuzzer's checks report: a broken property prints one
// "==quorin invariant==" block with the text, what was wanted and what came,
// then traps, so libFuzzer keeps the input. Also the one plain read every
// check starts from.
#pragma once

#include <cstddef>
#include <optional>
#include <memory>
#include <string>
#include <string_view>

#include "toml/faults/parse_error.h"

namespace quorin::fuzz {

inline constexpr std::string_view kContext =
    "impossible de parser la configuration TOML: config_quorin.toml";

// Generated documents grow several-fold over their input; past this size
// the oracle adds time without reaching new code.
inline constexpr std::size_t kMaxOracleInput = 16 * 1024;

// Bytes shown in a diagnostic, printable ASCII as is, the rest as \xHH, so a
// failure can be turned into a golden case by hand.
// The text held as the tool holds it, shared and immutable.
std::shared_ptr<const std::string> held(std::string_view text);

std::string c_string(std::string_view bytes);

[[noreturn]] void broken(std::string_view property, std::string_view text,
                         std::string_view detail);

void require(bool holds, std::string_view property, std::string_view text,
             std::string_view detail = {});

std::string show_pair(std::string_view want_label, std::string_view want,
                      std::string_view got_label, std::string_view got);

struct Outcome {
  std::optional<std::string> path;
  std::string message;
  std::optional<Span> span;
};

Outcome read_once(std::string_view text);

}  // namespace quorin::fuzz
