#include "report/system_error.h"

#include <string.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quorin {
namespace {

// The C library's description is looked up into a buffer of this size; a
// longer description is cut by strerror_r itself.
constexpr std::size_t kDescriptionBuffer = 128;

// One step of UTF-8 decoding: a well-formed sequence of `length` bytes, or
// an ill-formed one whose maximal subpart is `length` bytes long.
struct Utf8Step {
  bool valid;
  std::size_t length;
};

Utf8Step decode_at(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(bytes[i]);
  };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {true, 1};
  std::size_t trailing = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailing = 1;
  } else if (lead == 0xE0) {
    trailing = 2;
    low = 0xA0;  // shorter forms are overlong
  } else if (lead == 0xED) {
    trailing = 2;
    high = 0x9F;  // U+D800..U+DFFF are surrogates
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    trailing = 2;
  } else if (lead == 0xF0) {
    trailing = 3;
    low = 0x90;  // shorter forms are overlong
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    trailing = 3;
  } else if (lead == 0xF4) {
    trailing = 3;
    high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {false, 1};
  }
  for (std::size_t i = 1; i <= trailing; ++i) {
    if (at + i >= bytes.size()) return {false, i};
    const unsigned char next = byte(at + i);
    const unsigned char lo = i == 1 ? low : 0x80;
    const unsigned char hi = i == 1 ? high : 0xBF;
    if (next < lo || next > hi) return {false, i};
  }
  return {true, trailing + 1};
}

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

bool is_valid_utf8(std::string_view bytes) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  for (std::size_t at = 0; at < bytes.size();) {
    // A configuration is mostly ASCII, and the whole text is checked before
    // it is read: pass eight such bytes at a time.
    while (at + sizeof(std::uint64_t) <= bytes.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + at, sizeof word);
      if ((word & kHighBits) != 0) break;
      at += sizeof word;
    }
    if (at == bytes.size()) break;
    const Utf8Step step = decode_at(bytes, at);
    if (!step.valid) return false;
    at += step.length;
  }
  return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Step step = decode_at(bytes, at);
    if (step.valid) {
      out.append(bytes.substr(at, step.length));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    at += step.length;
  }
  return out;
}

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
