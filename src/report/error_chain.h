// SPDX-License-Identifier: Apache-2.0
// ErrorChain: the failure that travels from the step that failed back to the
// entry point. It holds the step's context message, an optional cause that
// renders its own text (a SystemError or a ConfigParseError) and, while
// capture is on, a listing of the call stack taken when it was made.
// The cause is type-erased here so that this layer, below the reader, need
// not know the reader's fault type.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "base/text_sink.h"

namespace quorin {

// A failure value that can stand as the cause of a chain.
class Failure {
 public:
  virtual ~Failure() = default;
  // Writes the failure's own text; false when the sink refused a piece.
  [[nodiscard]] virtual bool render(TextSink& sink) const = 0;
  // The failure this one wraps, if any.
  virtual const Failure* cause() const { return nullptr; }
};

class ErrorChain {
 public:
  static ErrorChain from_message(std::string message);

  // F is any type with `bool render(TextSink&) const`, or a Failure.
  template <class F>
  static ErrorChain wrap(F failure, std::string message) {
    ErrorChain chain = from_message(std::move(message));
    if constexpr (std::is_base_of_v<Failure, F>) {
      chain.cause_ = std::make_unique<F>(std::move(failure));
    } else {
      chain.cause_ = std::make_unique<Wrapped<F>>(std::move(failure));
    }
    return chain;
  }

  ErrorChain(ErrorChain&&) noexcept = default;
  ErrorChain& operator=(ErrorChain&&) noexcept = default;
  ErrorChain(const ErrorChain&) = delete;
  ErrorChain& operator=(const ErrorChain&) = delete;

  const std::string& message() const { return message_; }
  const Failure* cause() const { return cause_.get(); }
  const std::optional<std::string>& backtrace() const { return backtrace_; }

  // The text between "Error: " and the report's final line break.
  [[nodiscard]] bool render(TextSink& sink) const;
  std::string render_to_string() const;

 private:
  template <class F>
  class Wrapped final : public Failure {
   public:
    explicit Wrapped(F failure) : failure_(std::move(failure)) {}
    [[nodiscard]] bool render(TextSink& sink) const override {
      return failure_.render(sink);
    }

   private:
    F failure_;
  };

  explicit ErrorChain(std::string message) : message_(std::move(message)) {}

  std::string message_;
  std::unique_ptr<Failure> cause_;
  std::optional<std::string> backtrace_;
};

}  // namespace quorin
