// SPDX-License-Identifier: Apache-2.0
// The failure of an operating-system service: an error number, shown as the
// C library's description plus " (os error N)", or one of three fixed
// conditions that carry no error number. A SystemError has no cause and its
// text holds no line break.
#pragma once

#include <string>
#include <string_view>

#include "base/text_sink.h"

namespace quorin {

class SystemError {
 public:
  enum class Fixed { kInvalidUtf8, kOutOfMemory, kNulInPath };

  static SystemError from_errno(int number) { return SystemError(number); }
  static SystemError fixed(Fixed condition) { return SystemError(condition); }

  // The error number, or 0 for a fixed condition: fixed conditions match no
  // error number the purge tests for (ENOENT, EEXIST, ENOTDIR, ELOOP).
  int number() const { return number_; }
  bool is_fixed() const { return is_fixed_; }

  // "No such file or directory (os error 2)", or the fixed text.
  std::string text() const;
  [[nodiscard]] bool render(TextSink& sink) const { return sink.write(text()); }

 private:
  explicit SystemError(int number) : number_(number) {}
  explicit SystemError(Fixed condition) : is_fixed_(true), fixed_(condition) {}

  int number_ = 0;
  bool is_fixed_ = false;
  Fixed fixed_ = Fixed::kInvalidUtf8;
};

}  // namespace quorin
