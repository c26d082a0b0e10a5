// SPDX-License-Identifier: Apache-2.0
// The float oracle: floats of every form written as lancedb_path are
// refused at the literal's span with a rendering of their value that reads
// back to it and has the fewest digits that do.
#include <algorithm>
#include <bit>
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
#include "config/purge_config.h"
#include "invariant.h"
#include "toml/faults/parse_error.h"
#include "toml_writers.h"

namespace quorin::fuzz {
namespace {

// The rendering of a double is judged by its properties, with the C
// library's strtod and printf as the referees, and never rebuilt here: a
// copy of the tool's own way of finding the digits would share its faults.
// A finite value is written in plain positional decimal; it reads back to
// the same double; no string of fewer significant digits does; and among
// strings of as many digits it is the one nearest the exact value.

constexpr std::string_view kFloatPrefix = "invalid type: floating point `";
constexpr std::string_view kFloatSuffix = "`, expected a string";

bool same_double(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Significant digits, first one non-zero, and the decimal exponent of the
// first: 0.0125 is {"125", -2}.
struct Digits {
  std::string digits;
  int exponent = 0;
  bool operator==(const Digits&) const = default;
};

// printf's "%.*e" of a non-negative finite value, which glibc rounds
// correctly from the exact binary value, with trailing zeros dropped.
Digits printf_digits(double magnitude, int significant) {
  std::vector<char> buffer(static_cast<std::size_t>(significant) + 16);
  std::snprintf(buffer.data(), buffer.size(), "%.*e", significant - 1,
                magnitude);
  const std::string_view written(buffer.data());
  const std::size_t e = written.find('e');
  Digits out;
  for (const char ch : written.substr(0, e)) {
    if (ch != '.') out.digits += ch;
  }
  const std::string_view exponent = written.substr(e + 1);
  const char* first = exponent.data();
  if (!exponent.empty() && exponent.front() == '+') ++first;
  std::from_chars(first, exponent.data() + exponent.size(), out.exponent);
  while (out.digits.size() > 1 && out.digits.back() == '0') {
    out.digits.pop_back();
  }
  return out;
}

// The number `digits` (a whole number) times ten to `scale`, read by strtod.
double read_back(bool negative, std::uint64_t digits, int scale) {
  const std::string text = (negative ? "-" : "") + std::to_string(digits) +
                           "e" + std::to_string(scale);
  return std::strtod(text.c_str(), nullptr);
}

// Empty when `shown` is a right rendering of `value`; otherwise what is
// wrong with it.
std::string rendering_fault(std::string_view shown, double value) {
  if (std::isnan(value)) return shown == "NaN" ? "" : "a NaN is not NaN";
  if (std::isinf(value)) {
    return shown == (value < 0 ? "-inf" : "inf") ? "" : "an infinity is not inf";
  }
  std::string_view rest = shown;
  const bool negative = rest.starts_with('-');
  if (negative) rest.remove_prefix(1);
  const std::size_t point = rest.find('.');
  if (point == std::string_view::npos) return "no decimal point";
  const std::string_view whole = rest.substr(0, point);
  const std::string_view fraction = rest.substr(point + 1);
  auto all_digits = [](std::string_view part) {
    return !part.empty() &&
           std::all_of(part.begin(), part.end(), [](char ch) {
             return ch >= '0' && ch <= '9';
           });
  };
  if (!all_digits(whole) || !all_digits(fraction)) {
    return "not plain positional decimal";
  }
  if (whole.size() > 1 && whole[0] == '0') return "a leading zero";
  if (fraction != "0" && fraction.back() == '0') {
    return "the fraction ends in a zero";
  }
  if (negative != std::signbit(value)) return "the sign is wrong";
  if (!same_double(std::strtod(std::string(shown).c_str(), nullptr), value)) {
    return "it does not read back to the same double";
  }
  if (value == 0) return "";

  // The significant digits as shown; a large value may end in zeros that
  // only pad the digits out to the point.
  Digits shown_digits;
  const std::string all = std::string(whole) + std::string(fraction);
  const std::size_t first = all.find_first_not_of('0');
  shown_digits.digits = all.substr(first);
  shown_digits.exponent = static_cast<int>(whole.size()) - 1 -
                          static_cast<int>(first);
  while (shown_digits.digits.back() == '0') shown_digits.digits.pop_back();
  const auto count = static_cast<int>(shown_digits.digits.size());
  // Seventeen digits always suffice for a double.
  if (count > 17) return "more than seventeen significant digits";

  const double magnitude = std::fabs(value);
  if (count > 1) {
    // Any string of fewer digits that reads back lies between the two
    // strings of count - 1 digits around the exact value, and then so does
    // one of them; printf gives the nearer, the other is one unit away.
    const int fewer = count - 1;
    const Digits near = printf_digits(magnitude, fewer);
    std::uint64_t unit_digits = std::stoull(near.digits);
    int scale = near.exponent - static_cast<int>(near.digits.size()) + 1;
    while (static_cast<int>(std::to_string(unit_digits).size()) < fewer) {
      unit_digits *= 10;  // back to count - 1 digits, so a unit is one
      --scale;            // in the last of them
    }
    for (const std::uint64_t candidate :
         {unit_digits - 1, unit_digits, unit_digits + 1}) {
      if (same_double(read_back(negative, candidate, scale), value)) {
        return "a string of fewer digits reads back too: " +
               std::to_string(candidate) + "e" + std::to_string(scale);
      }
    }
  }
  // printf's own string of as many digits is the nearest one; another one
  // is as near only when the exact value lies halfway between the two.
  if (shown_digits == printf_digits(magnitude, count)) return "";
  const Digits exact = printf_digits(magnitude, 1100);
  const bool halfway = static_cast<int>(exact.digits.size()) == count + 1 &&
                       exact.digits.back() == '5';
  if (halfway) {
    // Either string next to the exact value will do.
    const std::uint64_t below =
        std::stoull(exact.digits.substr(0, static_cast<std::size_t>(count)));
    const std::uint64_t got = std::stoull(shown_digits.digits);
    if (shown_digits.exponent == exact.exponent &&
        (got == below || got == below + 1)) {
      return "";
    }
  }
  return "another string of as many digits is nearer the value";
}

void expect_float_refusal(std::string_view input, const Placed& doc,
                          std::size_t literal_size, double value) {
  const std::string message = refusal_at(input, doc, literal_size);
  const std::string context = "  document: \"" + c_string(doc.text) + "\"\n";
  require(message.starts_with(kFloatPrefix) && message.ends_with(kFloatSuffix),
          "a float written by the harness gives another message", input,
          context + "  got: " + message);
  const std::string_view shown =
      std::string_view(message).substr(
          kFloatPrefix.size(),
          message.size() - kFloatPrefix.size() - kFloatSuffix.size());
  const std::string fault = rendering_fault(shown, value);
  char exact[64];
  std::snprintf(exact, sizeof exact, "%a", value);
  require(fault.empty(), "a float is rendered wrongly", input,
          context + "  value: " + exact + "\n  shown: " + std::string(shown) +
              "\n  fault: " + fault);
}

}  // namespace

void check_float(std::string_view input, Choices& choices) {
  const double value = any_double(choices);
  const std::string literal = float_literal(value, choices);
  expect_float_refusal(input, document_around(literal, choices),
                       literal.size(), value);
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
  // Underscores only between two digits.
  std::string literal;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const bool between = i > 0 && std::isdigit(static_cast<unsigned char>(plain[i])) &&
                         std::isdigit(static_cast<unsigned char>(plain[i - 1]));
    if (between && choices.next(7) == 0) literal += '_';
    literal += plain[i];
  }
  const Placed doc = document_around(literal, choices);
  if (std::isinf(value)) {
    expect_refusal(input, doc, literal.size(),
                   "floating-point number overflowed");
  } else {
    expect_float_refusal(input, doc, literal.size(), value);
  }
}

}  // namespace quorin::fuzz
