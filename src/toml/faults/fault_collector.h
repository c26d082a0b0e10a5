// SPDX-License-Identifier: Apache-2.0
// FaultCollector: one per pass of a configuration read. The reader's passes
// never stop at a fault; they offer every fault here, like a compiler's
// diagnostics, and the collector keeps the first. It is converted only when
// taken and later faults are dropped unconverted, so the message is composed
// once per read, however many collectors were offered a fault, and the kept
// fault shares the text rather than copying it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "toml/faults/faults.h"
#include "toml/faults/parse_error.h"

namespace quorin {

class FaultCollector {
 public:
  explicit FaultCollector(std::shared_ptr<const std::string> text)
      : text_(std::move(text)) {}

  void offer(const SyntaxFault& fault) {
    if (!kept_) kept_ = fault;
  }
  void offer(FaultKind kind, std::optional<Span> position) {
    if (!kept_) offer(SyntaxFault{kind, position});
  }
  // Shorthands for positions: an empty span at an offset, or a range.
  void offer_at(FaultKind kind, std::size_t offset) {
    if (!kept_) offer(SyntaxFault{kind, Span{offset, offset}});
  }
  void offer_on(FaultKind kind, std::size_t start, std::size_t end) {
    if (!kept_) offer(SyntaxFault{kind, Span{start, end}});
  }

  bool has_fault() const { return kept_.has_value(); }
  // After the passes: the kept fault, if any, converted.
  std::optional<ConfigParseError> take() {
    if (!kept_) return std::nullopt;
    const SyntaxFault fault = *kept_;
    kept_.reset();
    return ConfigParseError::from_syntax_fault(fault, text_);
  }

 private:
  std::shared_ptr<const std::string> text_;
  std::optional<SyntaxFault> kept_;
};

// Faults found inside one token, at offsets relative to its first byte,
// offered at whole-text offsets: `base` is the token's start in the text.
class TokenFaults {
 public:
  TokenFaults(std::size_t base, FaultCollector& faults)
      : base_(base), faults_(faults) {}
  void at(FaultKind kind, std::size_t offset) {
    faults_.offer_at(kind, base_ + offset);
  }
  void on(FaultKind kind, std::size_t start, std::size_t end) {
    faults_.offer_on(kind, base_ + start, base_ + end);
  }

 private:
  std::size_t base_;
  FaultCollector& faults_;
};

}  // namespace quorin
