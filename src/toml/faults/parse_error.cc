// SPDX-License-Identifier: Apache-2.0
#include "toml/faults/parse_error.h"

#include <utility>

#include "toml/faults/render.h"

namespace quorin {

std::string compose_fault_message(const SyntaxFault& fault) {
  std::string message(fault.description());
  const auto expected = fault.expected();
  if (!expected) return message;
  message += ", expected ";
  if (expected->empty()) {
    message += "nothing";
    return message;
  }
  bool first = true;
  for (const ExpectedItem& item : *expected) {
    if (!first) message += ", ";
    first = false;
    if (item.kind == ExpectedItem::Kind::kDescription) {
      message += item.text;
    } else if (item.text == "\n") {
      // A raw line feed would break the message across lines, so it is named in words and without
      // backticks.
      message += "newline";
    } else {
      message += '`';
      message += item.text;
      message += '`';
    }
  }
  return message;
}

ConfigParseError ConfigParseError::from_message(std::string message) {
  ConfigParseError error;
  error.message_ = std::move(message);
  return error;
}

ConfigParseError ConfigParseError::from_syntax_fault(
    const SyntaxFault& fault, std::shared_ptr<const std::string> text) {
  ConfigParseError error = from_message(compose_fault_message(fault));
  // May be absent, in which case fill_span can still supply a span later.
  error.span_ = fault.position;
  error.attach_input(std::move(text));
  return error;
}

// Only fills a gap: a span that is already set, such as one taken from the fault, wins over later
// calls.
void ConfigParseError::fill_span(Span span) {
  if (!span_) span_ = span;
}

void ConfigParseError::attach_input(std::shared_ptr<const std::string> text) {
  input_ = std::move(text);
}

bool ConfigParseError::render(TextSink& sink) const {
  // A frame needs both a span and the text; with either absent, only the message line is written.
  // If the frame fails, the message is not attempted and the result is false.
  if (span_ && input_ && !render_frame(sink, *input_, *span_)) return false;
  return sink.write(message_) && sink.write("\n");
}

std::string ConfigParseError::render_to_string() const {
  StringSink sink;
  (void)render(sink);
  return sink.text();
}

}  // namespace quorin
