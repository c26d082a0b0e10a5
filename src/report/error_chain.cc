// SPDX-License-Identifier: Apache-2.0
#include "report/error_chain.h"

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "report/backtrace.h"

namespace quorin {
namespace {

// Indents a cause's text as it streams through: every line feed is followed
// by the continuation indent, whatever the pieces the cause writes, so the
// result does not depend on how the cause cuts its text.
class IndentingSink final : public TextSink {
 public:
  IndentingSink(TextSink& inner, std::string_view continuation)
      : inner_(inner), continuation_(continuation) {}

  [[nodiscard]] bool write(std::string_view piece) override {
    while (!piece.empty()) {
      const std::size_t line_feed = piece.find('\n');
      if (line_feed == std::string_view::npos) return inner_.write(piece);
      if (!inner_.write(piece.substr(0, line_feed + 1))) return false;
      if (!inner_.write(continuation_)) return false;
      piece.remove_prefix(line_feed + 1);
    }
    return true;
  }

 private:
  TextSink& inner_;
  std::string_view continuation_;
};

constexpr std::string_view kSingleIndent = "    ";
constexpr std::string_view kNumberedIndent = "       ";

// Trailing white space of a frame listing: spaces, tabs and line breaks.
std::string_view trim_end(std::string_view text) {
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  return last == std::string_view::npos ? std::string_view()
                                        : text.substr(0, last + 1);
}

}  // namespace

ErrorChain ErrorChain::from_message(std::string message) {
  ErrorChain chain(std::move(message));
  chain.backtrace_ = capture_backtrace();
  return chain;
}

bool ErrorChain::render(TextSink& sink) const {
  if (!sink.write(message_)) return false;
  if (cause_ != nullptr) {
    if (!sink.write("\n\nCaused by:")) return false;
    const bool numbered = cause_->cause() != nullptr;
    std::size_t number = 0;
    for (const Failure* cause = cause_.get(); cause != nullptr;
         cause = cause->cause(), ++number) {
      if (!sink.write("\n")) return false;
      if (numbered) {
        char label[32];
        std::snprintf(label, sizeof label, "%5zu: ", number);
        if (!sink.write(label)) return false;
      } else if (!sink.write(kSingleIndent)) {
        return false;
      }
      IndentingSink indented(sink, numbered ? kNumberedIndent : kSingleIndent);
      if (!cause->render(indented)) return false;
    }
  }
  if (backtrace_.has_value()) {
    if (!sink.write("\n\nStack backtrace:")) return false;
    const std::string_view frames = trim_end(*backtrace_);
    if (!frames.empty() && (!sink.write("\n") || !sink.write(frames))) {
      return false;
    }
  }
  return true;
}

std::string ErrorChain::render_to_string() const {
  StringSink sink;
  (void)render(sink);
  return sink.text();
}

}  // namespace quorin
