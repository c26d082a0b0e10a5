// SPDX-License-Identifier: Apache-2.0
// Where rendered failure text goes. A report is written piece by piece, and
// the first piece that cannot be written ends it, so a sink says for each
// piece whether it was taken.
#pragma once

#include <string>
#include <string_view>

namespace quorin {

class TextSink {
 public:
  virtual ~TextSink() = default;
  // True when the piece was taken; false ends the text being written.
  [[nodiscard]] virtual bool write(std::string_view piece) = 0;
};

// Collects everything written; used by tests and by callers that need the
// whole text at once.
class StringSink final : public TextSink {
 public:
  [[nodiscard]] bool write(std::string_view piece) override {
    text_.append(piece);
    return true;
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace quorin
