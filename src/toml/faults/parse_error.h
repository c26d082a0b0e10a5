// SPDX-License-Identifier: Apache-2.0
// ConfigParseError: the one failure value of a configuration read. It holds
// the complete message line, an optional byte span and the configuration
// text, shared and immutable, so it outlives the read and can travel inside
// an ErrorChain. Syntax faults are converted into it by the FaultCollector;
// record faults are made from a message and completed on their way out of
// the record mapping.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/text_sink.h"
#include "toml/faults/faults.h"

namespace quorin {

class ConfigParseError {
 public:
  // A fault with this message, no span and no input.
  static ConfigParseError from_message(std::string message);
  // The message composed from the description and expected items, the
  // fault's position as span, and the text.
  static ConfigParseError from_syntax_fault(
      const SyntaxFault& fault, std::shared_ptr<const std::string> text);

  // Takes the span only when the fault has none yet: the first call decides.
  void fill_span(Span span);
  // Holds the whole text, releasing any held before; nothing is copied.
  void attach_input(std::shared_ptr<const std::string> text);

  const std::string& message() const { return message_; }
  const std::optional<Span>& span() const { return span_; }
  // The text the fault was found in, shared with the read, never copied.
  const std::shared_ptr<const std::string>& input() const { return input_; }

  // The position frame (when there are both a span and an input) and the
  // message line, each line ending with a line feed. Stops at the first
  // piece the sink refuses and returns false then.
  [[nodiscard]] bool render(TextSink& sink) const;
  std::string render_to_string() const;

 private:
  std::string message_;
  std::optional<Span> span_;
  std::shared_ptr<const std::string> input_;
};

// "description" or "description, expected a, `b`, newline".
std::string compose_fault_message(const SyntaxFault& fault);

}  // namespace quorin
