// SPDX-License-Identifier: Apache-2.0
#include "report/system_error.h"

#include <string.h>

#include <cstddef>
#include <string>

#include "base/utf8.h"

namespace quorin {
namespace {

// The C library's description is looked up into a buffer of this size; a
// longer description is cut by strerror_r itself.
constexpr std::size_t kDescriptionBuffer = 128;

// strerror_r comes in two shapes: the GNU one returns the text (which may
// live outside the buffer), the XSI one returns 0 or an error number and
// fills the buffer. Overloading on the result picks the right reading.
[[maybe_unused]] const char* description_from(char* gnu_result,
                                              const char* /*buffer*/) {
  return gnu_result;
}
[[maybe_unused]] const char* description_from(int xsi_result,
                                              const char* buffer) {
  return xsi_result == 0 ? buffer : nullptr;
}

const char* fixed_text(SystemError::Fixed condition) {
  switch (condition) {
    case SystemError::Fixed::kInvalidUtf8:
      return "stream did not contain valid UTF-8";
    case SystemError::Fixed::kOutOfMemory:
      return "out of memory";
    case SystemError::Fixed::kNulInPath:
      return "file name contained an unexpected NUL byte";
  }
  return "";
}

}  // namespace

std::string SystemError::text() const {
  if (is_fixed_) return fixed_text(fixed_);
  char buffer[kDescriptionBuffer] = {};
  const char* description =
      description_from(strerror_r(number_, buffer, sizeof buffer), buffer);
  std::string text;
  if (description != nullptr) {
    // The GNU variant may hand back its own text; cut it as the buffer
    // would have been cut.
    text = to_utf8_lossy(
        std::string_view(description, strnlen(description, sizeof buffer - 1)));
  } else {
    text = "Unknown error " + std::to_string(number_);
  }
  text += " (os error ";
  text += std::to_string(number_);
  text += ')';
  return text;
}

}  // namespace quorin
