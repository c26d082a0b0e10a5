// SPDX-License-Identifier: Apache-2.0
#include "toml/values/scalars.h"

#include <optional>
#include <string>

#include "base/byte_classes.h"
#include "toml/values/convert.h"
#include "toml/values/decimal_shape.h"

namespace quorin {
namespace {

bool is_sign(char c) { return c == '+' || c == '-'; }

// The text without its underscores: a view while there are none.
std::string_view without_underscores(std::string_view part, TextStore& store) {
  if (part.find('_') == std::string_view::npos) return part;
  return store.keep_without(part, '_');
}

// An integer's digits as TOML writes them: digits of its radix, each
// underscore between two digits. Where the first byte that is neither
// stands, and the first misplaced underscore (kNone for none). An
// underscore counts as placed between two hexadecimal digits, whatever the
// radix: a wrong digit beside it is a fault of its own.
struct IntegerDigits {
  static constexpr std::size_t kNone = std::string_view::npos;
  std::size_t first_invalid = kNone;
  std::size_t first_misplaced = kNone;
  bool underscores = false;

  bool plain(std::string_view digits) const {
    return !digits.empty() && first_invalid == kNone && first_misplaced == kNone;
  }
};

[[gnu::always_inline]] inline IntegerDigits read_integer_digits(
    std::string_view digits, unsigned radix) {
  IntegerDigits read;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const char c = digits[i];
    if (c == '_') {
      read.underscores = true;
      const bool placed = i > 0 && is_hex_digit(digits[i - 1]) &&
                          i + 1 < digits.size() && is_hex_digit(digits[i + 1]);
      if (!placed && read.first_misplaced == IntegerDigits::kNone) {
        read.first_misplaced = i;
      }
    } else if (!is_radix_digit(c, radix) &&
               read.first_invalid == IntegerDigits::kNone) {
      read.first_invalid = i;
    }
  }
  return read;
}

// One unquoted scalar that the common reading left, read in full. Each
// reading below is a forward walk over the text from where the
// classification left it; offsets are scalar-relative until they are
// offered.
class ScalarReader {
 public:
  ScalarReader(std::string_view text, std::size_t base, FaultCollector& faults,
               TextStore& store)
      : text_(text), faults_(base, faults), store_(store) {}

  UnquotedScalar read() {
    UnquotedScalar scalar = read_any();
    if (scalar.kind == ValueKind::kInteger) {
      scalar.converts = classify_integer(scalar.text, scalar.radix).has_value();
    } else if (scalar.kind == ValueKind::kFloat) {
      scalar.converts = float_converts(scalar.text);
    }
    return scalar;
  }

 private:
  UnquotedScalar read_any() {
    if (text_.empty()) {
      at(FaultKind::kUnquotedString, 0);
      return string();
    }
    const char first = text_[0];
    if (!is_digit(first) && text_.find(' ') != std::string_view::npos) {
      return not_a_value();
    }
    if (is_sign(first)) return after_sign();
    if (first == '.') return float_number(0);
    if (first == '0') return from_zero(0);
    switch (first) {
      case 't':
      case 'T':
        return word("true", FaultKind::kInvalidBooleanTrue);
      case 'f':
      case 'F':
        return word("false", FaultKind::kInvalidBooleanFalse);
      case 'i':
      case 'I':
        return word("inf", FaultKind::kInvalidFloatInf);
      case 'n':
      case 'N':
        return word("nan", FaultKind::kInvalidFloatNan);
      default:
        break;
    }
    if (is_digit(first) || first == '_') return from_digits(0);
    return not_a_value();
  }

  void at(FaultKind kind, std::size_t offset) { faults_.at(kind, offset); }
  void on(FaultKind kind, std::size_t start, std::size_t end) {
    faults_.on(kind, start, end);
  }

  UnquotedScalar string() const {
    UnquotedScalar scalar;
    scalar.kind = ValueKind::kString;
    scalar.text = text_;
    return scalar;
  }

  UnquotedScalar number(ValueKind kind, std::string_view decoded,
                        std::uint8_t radix = 10) const {
    UnquotedScalar scalar;
    scalar.kind = kind;
    scalar.text = decoded;
    scalar.radix = radix;
    return scalar;
  }

  // A word that is not a value, but a string someone forgot to quote.
  UnquotedScalar not_a_value() {
    if (text_.ends_with("'''")) {
      at(FaultKind::kMissingOpeningQuoteTripleSingle, 0);
    } else if (text_.ends_with("\"\"\"")) {
      at(FaultKind::kMissingOpeningQuoteTripleDouble, 0);
    } else if (text_.ends_with('"')) {
      at(FaultKind::kMissingOpeningQuoteDouble, 0);
    } else if (text_.ends_with('\'')) {
      at(FaultKind::kMissingOpeningQuoteSingle, 0);
    } else {
      on(FaultKind::kUnquotedString, 0, text_.size());
    }
    return string();
  }

  // true, false, inf or nan, exactly; a misspelt word still counts as the
  // value it starts like.
  UnquotedScalar word(std::string_view want, FaultKind misspelt) {
    if (text_ != want) on(misspelt, 0, text_.size());
    if (want == "true" || want == "false") {
      UnquotedScalar scalar;
      scalar.kind = ValueKind::kBoolean;
      scalar.boolean = want == "true";
      scalar.text = want;
      return scalar;
    }
    return number(ValueKind::kFloat, want);
  }

  UnquotedScalar after_sign() {
    std::size_t at_rest = 1;
    if (at_rest < text_.size() && is_sign(text_[at_rest])) {
      on(FaultKind::kRedundantSign, at_rest, at_rest + 1);
      ++at_rest;
    }
    if (at_rest == text_.size()) return not_a_value();
    const std::string_view rest = text_.substr(at_rest);
    const char first = rest[0];
    if (first == '.') return float_number(at_rest);
    if (first == '0') return from_zero(at_rest);
    if (is_digit(first) || first == '_') return from_digits(at_rest);
    const bool minus = text_[0] == '-';
    if (rest == "inf") return number(ValueKind::kFloat, minus ? "-inf" : "+inf");
    if (rest == "nan") return number(ValueKind::kFloat, minus ? "-nan" : "+nan");
    if (first == 'i' || first == 'I') {
      on(FaultKind::kInvalidFloatInf, at_rest, text_.size());
      return number(ValueKind::kFloat, minus ? "-inf" : "+inf");
    }
    if (first == 'n' || first == 'N') {
      on(FaultKind::kInvalidFloatNan, at_rest, text_.size());
      return number(ValueKind::kFloat, minus ? "-nan" : "+nan");
    }
    return not_a_value();
  }

  // `zero` is the offset of a "0" that starts the number, after any sign.
  UnquotedScalar from_zero(std::size_t zero) {
    if (zero + 1 == text_.size()) return number(ValueKind::kInteger, text_);
    switch (text_[zero + 1]) {
      case 'x': return radix_integer(zero, 16, std::nullopt);
      case 'X': return radix_integer(zero, 16, FaultKind::kRadixUppercaseHex);
      case 'o': return radix_integer(zero, 8, std::nullopt);
      case 'O': return radix_integer(zero, 8, FaultKind::kRadixUppercaseOctal);
      case 'b': return radix_integer(zero, 2, std::nullopt);
      case 'B': return radix_integer(zero, 2, FaultKind::kRadixUppercaseBinary);
      case 'd':
      case 'D':
        return radix_integer(zero, 10, FaultKind::kRedundantPrefix);
      default:
        return from_digits(zero);
    }
  }

  // `prefix_fault` refuses the way the two-byte prefix is written.
  UnquotedScalar radix_integer(std::size_t zero, std::uint8_t radix,
                               std::optional<FaultKind> prefix_fault) {
    if (text_.find(' ') != std::string_view::npos) return not_a_value();
    if (zero > 0) on(FaultKind::kSignedRadix, 0, 1);
    if (prefix_fault) on(*prefix_fault, zero, zero + 2);
    const std::size_t digits = zero + 2;
    if (digits < text_.size() && is_sign(text_[digits])) {
      const std::size_t sign = text_.find_first_of("+-");
      on(FaultKind::kUnexpectedSign, sign, sign + 1);
    }
    FaultKind invalid = FaultKind::kInvalidPrefixedDecimal;
    if (radix == 16) invalid = FaultKind::kInvalidHexNumber;
    if (radix == 8) invalid = FaultKind::kInvalidOctalNumber;
    if (radix == 2) invalid = FaultKind::kInvalidBinaryNumber;
    // Misplaced underscores come after every other fault of the number.
    const IntegerDigits read = read_integer_digits(text_.substr(digits), radix);
    if (read.first_invalid != IntegerDigits::kNone) {
      at(invalid, digits + read.first_invalid);
    }
    if (read.first_misplaced != IntegerDigits::kNone) {
      const std::size_t misplaced = digits + read.first_misplaced;
      on(FaultKind::kMisplacedUnderscore, misplaced, misplaced + 1);
    }
    return number(ValueKind::kInteger,
                  without_underscores(text_.substr(digits), store_), radix);
  }

  // `start` is the offset of the first digit or "_", after any sign. Digits
  // followed by "-" or ":" begin a date-time.
  UnquotedScalar from_digits(std::size_t start) {
    std::size_t end = start;
    while (end < text_.size() && is_digit(text_[end])) ++end;
    if (end < text_.size() && (text_[end] == '-' || text_[end] == ':')) {
      return datetime();
    }
    // One walk over the rest: a space anywhere makes it no value at all.
    bool is_float = false;
    for (std::size_t i = end; i < text_.size(); ++i) {
      const char c = text_[i];
      if (c == ' ') return not_a_value();
      is_float = is_float || c == '.' || c == 'e' || c == 'E';
    }
    if (is_float) return float_number(start);
    if (end == text_.size() || text_[end] == '_') return decimal_integer(start);
    return not_a_value();
  }

  UnquotedScalar decimal_integer(std::size_t start) {
    if (text_.size() - start > 1 && text_[start] == '0') {
      on(FaultKind::kLeadingZero, start, start + 1);
    }
    const std::size_t misplaced =
        read_integer_digits(text_.substr(start), 10).first_misplaced;
    if (misplaced != IntegerDigits::kNone) {
      on(FaultKind::kMisplacedUnderscore, start + misplaced,
         start + misplaced + 1);
    }
    return number(ValueKind::kInteger, without_underscores(text_, store_));
  }

  // `start` is where the mantissa begins, after any sign.
  UnquotedScalar float_number(std::size_t start) {
    const std::string_view written = text_.substr(start);
    const DecimalShape shape = read_decimal_shape</*kUnderscores=*/true>(written);
    if (shape.mantissa_digits == 0) {
      at(FaultKind::kInvalidMantissa, start);
    } else if (shape.has_leading_zero(written)) {
      on(FaultKind::kLeadingZero, start, start + 1);
    }
    if (shape.has_fraction() && shape.fraction_digits == 0) {
      at(FaultKind::kInvalidFraction, start + shape.fraction_begin);
    }
    if (shape.has_exponent() && shape.exponent_digits == 0) {
      at(FaultKind::kInvalidExponent, start + shape.exponent_begin);
    }
    if (shape.end < written.size()) {
      on(FaultKind::kInvalidFloatLeftover, start + shape.end, text_.size());
    }
    if (shape.misplaced_underscore != DecimalShape::kNone) {
      const std::size_t misplaced = start + shape.misplaced_underscore;
      on(FaultKind::kMisplacedUnderscore, misplaced, misplaced + 1);
    }
    return number(ValueKind::kFloat, without_underscores(text_, store_));
  }

  UnquotedScalar datetime() {
    UnquotedScalar scalar;
    scalar.kind = ValueKind::kDateTime;
    scalar.text = text_;
    auto read = read_datetime(text_);
    if (read) {
      scalar.datetime = *read;
    } else {
      on(read.error(), 0, text_.size());
    }
    return scalar;
  }

  std::string_view text_;
  TokenFaults faults_;
  TextStore& store_;
};

}  // namespace

namespace scalar_detail {

bool read_less_common(std::string_view text, std::size_t start,
                      std::size_t stop, UnquotedScalar& out, TextStore& store) {
  const std::string_view number = text.substr(start);
  const char stopped_at = number[stop];
  // Digits that "-" or ":" follows begin a date-time, whatever comes after
  // them; a signed one, or one the reader refuses, is the full reading's.
  if (stopped_at == '-' || stopped_at == ':') {
    for (std::size_t i = 0; i < stop; ++i) {
      if (!is_digit(number[i])) return false;
    }
    if (start != 0) return false;
    const auto datetime = read_datetime(text);
    if (!datetime) return false;
    out.kind = ValueKind::kDateTime;
    out.text = text;
    out.datetime = *datetime;
    return true;
  }
  if (start == 0 && stop == 1 && number[0] == '0' &&
      (stopped_at == 'x' || stopped_at == 'o' || stopped_at == 'b')) {
    const unsigned radix = stopped_at == 'x' ? 16 : stopped_at == 'o' ? 8 : 2;
    const std::string_view digits = text.substr(2);
    const IntegerDigits read = read_integer_digits(digits, radix);
    if (!read.plain(digits)) return false;
    out.kind = ValueKind::kInteger;
    out.radix = static_cast<std::uint8_t>(radix);
    out.text = read.underscores ? store.keep_without(digits, '_') : digits;
    out.converts = out.text.size() <= short_integer_digits(radix) ||
                   classify_integer(out.text, out.radix).has_value();
    return true;
  }
  if (stopped_at != '_') return false;
  const DecimalShape full = read_decimal_shape</*kUnderscores=*/true>(number);
  if (!full.is_complete(number)) return false;
  if (full.has_leading_zero(number)) return false;
  out.text = store.keep_without(text, '_');  // it stopped at one
  if (full.is_float()) {
    out.kind = ValueKind::kFloat;
    out.converts = float_converts(out.text);
  } else {
    out.kind = ValueKind::kInteger;
    out.converts = full.mantissa_digits <= short_integer_digits(10) ||
                   classify_integer(out.text, 10).has_value();
  }
  return true;
}

}  // namespace scalar_detail

UnquotedScalar decode_unusual_scalar(std::string_view text, std::size_t base,
                                     FaultCollector& faults, TextStore& store) {
  return ScalarReader(text, base, faults, store).read();
}

}  // namespace quorin
