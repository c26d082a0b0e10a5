// The float oracle: floats of every form written as lancedb_path are
// refused with the rendering of their value, at the literal's span.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks.h"
#include "config/parse_error.h"
#include "config/purge_config.h"
#include "invariant.h"
#include "toml_writers.h"

namespace quorin::fuzz {
namespace {

// The shortest digits that lead back to the value, laid out without an
// exponent: a large value ends in zeros rather than in its exact digits.
std::string shortest_positional(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    std::chars_format::scientific);
  const std::string_view written(buffer,
                                 static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = written.find('e');
  std::string_view mantissa = written.substr(0, e);
  const int exponent = std::atoi(std::string(written.substr(e + 1)).c_str());
  std::string text;
  if (mantissa.starts_with('-')) {
    text += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char ch : mantissa) {
    if (ch != '.') digits += ch;
  }
  const auto count = static_cast<int>(digits.size());
  if (exponent >= count - 1) {
    text += digits + std::string(static_cast<std::size_t>(exponent - count + 1), '0');
    text += ".0";
  } else if (exponent >= 0) {
    const auto whole = static_cast<std::size_t>(exponent + 1);
    text += digits.substr(0, whole) + "." + digits.substr(whole);
  } else {
    text += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') +
            digits;
  }
  return text;
}

}  // namespace

void check_float(std::string_view input, Choices& choices) {
  const double value = any_double(choices);
  const std::string literal = float_literal(value, choices);
  expect_refusal(input, document_around(literal, choices), literal.size(),
                 "invalid type: floating point `" + shortest_positional(value) +
                     "`, expected a string");
}

// Decimal texts that are not the shortest form of a double: long digit
// runs, exponents on the edge of the range, and exact halfway points between
// two doubles (which round to the even one). The C library's strtod, which
// rounds correctly, says which double each must become.
void check_float_text(std::string_view input, Choices& choices) {
  std::string plain;
  if (choices.next(2) == 0) {
    const std::uint32_t whole = 1 + choices.next(25);
    for (std::uint32_t i = 0; i < whole; ++i) {
      std::uint32_t digit = choices.next(10);
      if (i == 0 && whole > 1 && digit == 0) digit = 1;
      plain += static_cast<char>('0' + digit);
    }
    const std::uint32_t fraction = choices.next(25);
    if (fraction > 0) plain += '.';
    for (std::uint32_t i = 0; i < fraction; ++i) {
      plain += static_cast<char>('0' + choices.next(10));
    }
    const int exponent = static_cast<int>(choices.next(720)) - 360;
    if (fraction == 0 || choices.next(3) != 0) {
      plain += "e" + std::to_string(exponent);
    }
  } else {
    // The point halfway to the next double is exact in a long double.
    double low = std::fabs(any_double(choices));
    if (!std::isfinite(low) || low == std::numeric_limits<double>::max()) {
      low = 1.0;
    }
    const double high = std::nextafter(low, HUGE_VAL);
    const long double middle =
        (static_cast<long double>(low) + static_cast<long double>(high)) / 2;
    char buffer[1400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, middle,
                                      std::chars_format::scientific, 1100);
    std::string exact(buffer, result.ptr);
    const std::size_t e = exact.find('e');
    std::string mantissa = exact.substr(0, e);
    const std::string exponent = exact.substr(e);
    while (mantissa.back() == '0') mantissa.pop_back();
    if (mantissa.back() == '.') mantissa += '0';
    switch (choices.next(3)) {
      case 0:  // a hair above: rounds up
        mantissa += "0001";
        break;
      case 1:  // a hair below: rounds down
        if (mantissa.size() > 3) mantissa.pop_back();
        break;
      default:  // exactly halfway: rounds to even
        break;
    }
    plain = mantissa + exponent;
  }
  if (choices.next(3) == 0) plain.insert(0, "-");

  const double value = std::strtod(plain.c_str(), nullptr);
  const std::string want =
      std::isinf(value) ? std::string("floating-point number overflowed")
                        : "invalid type: floating point `" +
                              shortest_positional(value) +
                              "`, expected a string";
  // Underscores only between two digits.
  std::string literal;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const bool between = i > 0 && std::isdigit(static_cast<unsigned char>(plain[i])) &&
                         std::isdigit(static_cast<unsigned char>(plain[i - 1]));
    if (between && choices.next(7) == 0) literal += '_';
    literal += plain[i];
  }
  expect_refusal(input, document_around(literal, choices), literal.size(),
                 want);
}

}  // namespace quorin::fuzz
