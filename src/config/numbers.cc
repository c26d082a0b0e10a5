#include "config/numbers.h"

#include <optional>
#include <string>

#include "config/convert.h"

namespace quorin {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_sign(char c) { return c == '+' || c == '-'; }

// For the underscore rule of integers a hexadecimal letter counts as a
// digit, whatever the radix.
bool is_integer_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_radix_digit(char c, std::uint8_t radix) {
  switch (radix) {
    case 16: return is_integer_digit(c);
    case 8: return c >= '0' && c <= '7';
    case 2: return c == '0' || c == '1';
    default: return is_digit(c);
  }
}

// One unquoted scalar. Each reading below is a forward walk over the text
// from where the classification left it; offsets are scalar-relative until
// they are offered.
class ScalarReader {
 public:
  ScalarReader(std::string_view text, std::size_t base, FaultCollector& faults,
               TextStore& store)
      : text_(text), base_(base), faults_(faults), store_(store) {}

  UnquotedScalar read() {
    UnquotedScalar scalar;
    if (!read_plain(scalar)) read_full(scalar);
    return scalar;
  }

 private:
  // Out of line, so that the common scalars do not pay for its registers.
  [[gnu::noinline]] void read_full(UnquotedScalar& scalar) {
    scalar = read_any();
    if (scalar.kind == ValueKind::kInteger) {
      scalar.converts = classify_integer(scalar.text, scalar.radix).has_value();
    } else if (scalar.kind == ValueKind::kFloat) {
      scalar.converts = convert_float(scalar.text).has_value();
    }
  }

  // The digits of one part of a number, underscores not counted.
  struct DigitCount {
    std::size_t digits = 0;
    std::size_t leading_zeros = 0;  // all of them for a zero
  };

  // Reads digits of the radix from `i`, each underscore between two of
  // them. False when there is no digit or an underscore stands anywhere
  // else.
  template <std::uint8_t kRadix>
  bool digit_part(std::size_t& i, DigitCount& count, bool& underscores) const {
    const char* const data = text_.data();
    const std::size_t size = text_.size();
    const std::size_t begin = i;
    std::size_t skipped = 0;
    for (;;) {
      while (i < size && is_radix_digit(data[i], kRadix)) ++i;
      if (i == size || data[i] != '_') break;
      // The byte before is a digit: an underscore is only ever passed when
      // a digit follows it.
      if (i == begin || i + 1 == size || !is_radix_digit(data[i + 1], kRadix)) {
        return false;
      }
      ++skipped;
      ++i;
    }
    count.digits = i - begin - skipped;
    if (count.digits > 0 && data[begin] == '0') {
      for (std::size_t z = begin; z < i && (data[z] == '0' || data[z] == '_');
           ++z) {
        if (data[z] == '0') ++count.leading_zeros;
      }
    }
    underscores = underscores || skipped > 0;
    return count.digits > 0;
  }

  // Whether an integer of this many significant digits is below 2^63, in
  // the class every configuration number fits.
  static bool below_i64_limit(const DigitCount& count, std::uint8_t radix) {
    const std::size_t significant = count.digits - count.leading_zeros;
    switch (radix) {
      case 16: return significant <= 15;
      case 8: return significant <= 21;
      case 2: return significant <= 63;
      default: return significant <= 18;
    }
  }

  // Most scalars are words or numbers with nothing to refuse: no misplaced
  // underscore, no leading zero, no capital or signed prefix. They are read
  // here in one walk that also tells whether the number converts, and
  // date-times go straight to their reader; every other text is left to
  // read_any, which gives the same result for these.
  bool read_plain(UnquotedScalar& scalar) {
    const std::size_t size = text_.size();
    if (size == 0) return false;
    const std::size_t start = is_sign(text_[0]) ? 1 : 0;
    const std::string_view rest = text_.substr(start);
    if (rest == "inf" || rest == "nan") {
      scalar.kind = ValueKind::kFloat;
      scalar.text = text_;
      return true;
    }
    if (start == 0 && (text_ == "true" || text_ == "false")) {
      scalar.kind = ValueKind::kBoolean;
      scalar.boolean = text_[0] == 't';
      scalar.text = text_;
      return true;
    }
    if (start == 0 && is_digit(text_[0])) {
      // Digits that "-" or ":" follows begin a date-time, whatever comes
      // after them.
      std::size_t digits = 1;
      while (digits < size && is_digit(text_[digits])) ++digits;
      if (digits < size && (text_[digits] == '-' || text_[digits] == ':')) {
        scalar = datetime();
        return true;
      }
    }
    bool underscores = false;
    if (start == 0 && size > 2 && text_[0] == '0' &&
        (text_[1] == 'x' || text_[1] == 'o' || text_[1] == 'b')) {
      std::size_t i = 2;
      DigitCount count;
      std::uint8_t radix = 16;
      bool valid = false;
      if (text_[1] == 'x') {
        valid = digit_part<16>(i, count, underscores);
      } else if (text_[1] == 'o') {
        radix = 8;
        valid = digit_part<8>(i, count, underscores);
      } else {
        radix = 2;
        valid = digit_part<2>(i, count, underscores);
      }
      if (!valid || i != size) return false;
      scalar.kind = ValueKind::kInteger;
      scalar.radix = radix;
      if (!plain_text(2, underscores, scalar.text)) return false;
      scalar.converts = below_i64_limit(count, radix) ||
                        classify_integer(scalar.text, radix).has_value();
      return true;
    }

    std::size_t i = start;
    DigitCount integer;
    if (!digit_part<10>(i, integer, underscores)) return false;
    // A leading zero is a fault.
    if (text_[start] == '0' && i - start > 1) return false;
    if (i == size) {
      scalar.kind = ValueKind::kInteger;
      if (!plain_text(0, underscores, scalar.text)) return false;
      scalar.converts = below_i64_limit(integer, 10) ||
                        classify_integer(scalar.text, 10).has_value();
      return true;
    }
    DigitCount fraction;
    if (text_[i] == '.') {
      ++i;
      if (!digit_part<10>(i, fraction, underscores)) return false;
    }
    long exponent = 0;
    // An exponent of seven digits or more is left to the full conversion:
    // leading zeros without bound could make up for it.
    bool long_exponent = false;
    if (i < size && (text_[i] == 'e' || text_[i] == 'E')) {
      ++i;
      const bool negative = i < size && text_[i] == '-';
      if (i < size && is_sign(text_[i])) ++i;
      const std::size_t digits = i;
      DigitCount count;
      if (!digit_part<10>(i, count, underscores)) return false;
      long_exponent = count.digits - count.leading_zeros > 6;
      for (std::size_t j = digits; j < i && !long_exponent; ++j) {
        if (text_[j] != '_') exponent = exponent * 10 + (text_[j] - '0');
      }
      if (negative) exponent = -exponent;
    }
    if (i != size) return false;
    scalar.kind = ValueKind::kFloat;
    if (!plain_text(0, underscores, scalar.text)) return false;
    // The power of ten of the first significant digit, plus the exponent:
    // at most 307, the float is below 10^308 and cannot overflow, and an
    // underflow is zero. Only the rest needs the full conversion.
    bool zero = false;
    long magnitude = 0;
    if (integer.leading_zeros < integer.digits) {
      magnitude = static_cast<long>(integer.digits - integer.leading_zeros) - 1;
    } else if (fraction.leading_zeros < fraction.digits) {
      magnitude = -static_cast<long>(fraction.leading_zeros) - 1;
    } else {
      zero = true;
    }
    const bool certain = !zero && !long_exponent && magnitude + exponent <= 307;
    scalar.converts = certain || convert_float(scalar.text).has_value();
    return true;
  }

  // The text from `from` without its underscores: a view while there are
  // none. False for a text too long for the buffer, which read_any takes.
  bool plain_text(std::size_t from, bool underscores,
                  std::string_view& out) const {
    if (!underscores) {
      out = text_.substr(from);
      return true;
    }
    char buffer[64];
    if (text_.size() - from > sizeof buffer) return false;
    std::size_t size = 0;
    for (std::size_t i = from; i < text_.size(); ++i) {
      if (text_[i] != '_') buffer[size++] = text_[i];
    }
    out = store_.keep(std::string_view(buffer, size));
    return true;
  }

  UnquotedScalar read_any() {
    if (text_.empty()) {
      at(FaultKind::kUnquotedString, 0);
      return string();
    }
    const char first = text_[0];
    // A space rules out every value that starts with a non-digit, so "true story" is an unquoted
    // string and not a misspelt true. Text that starts with a digit is let through because a date
    // and its time may be parted by a space; from_digits and radix_integer look for spaces
    // themselves.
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
    // A leading underscore goes with the digits, so that _1 is refused for its underscore and not
    // as an unquoted string.
    if (is_digit(first) || first == '_') return from_digits(0);
    return not_a_value();
  }

  void at(FaultKind kind, std::size_t offset) {
    faults_.offer_at(kind, base_ + offset);
  }
  void on(FaultKind kind, std::size_t start, std::size_t end) {
    faults_.offer_on(kind, base_ + start, base_ + end);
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

  // The text without its underscores: a view while there are none.
  std::string_view without_underscores(std::string_view part) {
    if (part.find('_') == std::string_view::npos) return part;
    std::string kept;
    kept.reserve(part.size());
    for (const char c : part) {
      if (c != '_') kept.push_back(c);
    }
    return store_.keep(kept);
  }

  // A word that is not a value, but a string someone forgot to quote.
  UnquotedScalar not_a_value() {
    // The triple quotes are tried first, since text that ends in three quotes also ends in one.
    // These faults sit at offset 0, where the opening quote would have stood.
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
    // The decoded text is `want`, not what was written: True is refused but still gives true. It
    // views a string literal, so it depends on neither the input nor the store.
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
    // One extra sign is refused and skipped, so +-inf goes on from offset 2. A third sign matches
    // nothing below and ends as not a value.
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
    // The first sign decides, also when a second was skipped: -+inf becomes -inf.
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
    // A lone zero, signed or not, is complete, and there is no byte after it for the switch to
    // look at.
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
    std::optional<std::size_t> misplaced;
    for (std::size_t i = digits; i < text_.size(); ++i) {
      const char c = text_[i];
      if (c == '_') {
        if (!misplaced && !between_digits(i, digits, is_integer_digit)) {
          misplaced = i;
        }
      } else if (!is_radix_digit(c, radix)) {
        at(invalid, i);
      }
    }
    if (misplaced) on(FaultKind::kMisplacedUnderscore, *misplaced, *misplaced + 1);
    return number(ValueKind::kInteger,
                  without_underscores(text_.substr(digits)), radix);
  }

  // Whether the "_" at `at` has a digit on both sides, not looking before
  // `floor`.
  bool between_digits(std::size_t at, std::size_t floor,
                      bool (*digit)(char)) const {
    return at > floor && digit(text_[at - 1]) && at + 1 < text_.size() &&
           digit(text_[at + 1]);
  }

  // `start` is the offset of the first digit or "_", after any sign. Digits
  // followed by "-" or ":" begin a date-time.
  UnquotedScalar from_digits(std::size_t start) {
    std::size_t end = start;
    while (end < text_.size() && is_digit(text_[end])) ++end;
    if (end < text_.size() && (text_[end] == '-' || text_[end] == ':')) {
      return datetime();
    }
    const std::string_view rest = text_.substr(end);
    if (rest.find(' ') != std::string_view::npos) return not_a_value();
    if (rest.find_first_of(".eE") != std::string_view::npos) {
      return float_number(start);
    }
    if (rest.empty() || rest[0] == '_') return decimal_integer(start);
    return not_a_value();
  }

  UnquotedScalar decimal_integer(std::size_t start) {
    if (text_.size() - start > 1 && text_[start] == '0') {
      on(FaultKind::kLeadingZero, start, start + 1);
    }
    for (std::size_t i = start; i < text_.size(); ++i) {
      if (text_[i] == '_' && !between_digits(i, start, is_integer_digit)) {
        on(FaultKind::kMisplacedUnderscore, i, i + 1);
      }
    }
    return number(ValueKind::kInteger, without_underscores(text_));
  }

  // Reads a run of digits and underscores from `i`; returns whether it held
  // a digit, and remembers the first underscore without a digit on both
  // sides.
  bool float_part(std::size_t& i, std::size_t& digits,
                  std::optional<std::size_t>& misplaced) const {
    const std::size_t begin = i;
    digits = 0;
    for (; i < text_.size() && (is_digit(text_[i]) || text_[i] == '_'); ++i) {
      if (text_[i] != '_') {
        ++digits;
      } else if (!misplaced && !between_digits(i, begin, is_digit)) {
        misplaced = i;
      }
    }
    return digits > 0;
  }

  // `start` is where the mantissa begins, after any sign.
  UnquotedScalar float_number(std::size_t start) {
    std::optional<std::size_t> misplaced;
    std::size_t digits = 0;
    std::size_t i = start;
    if (!float_part(i, digits, misplaced)) {
      at(FaultKind::kInvalidMantissa, start);
    } else if (digits >= 2 && text_[start] == '0') {
      on(FaultKind::kLeadingZero, start, start + 1);
    }
    if (i < text_.size() && text_[i] == '.') {
      ++i;
      const std::size_t fraction = i;
      if (!float_part(i, digits, misplaced)) {
        at(FaultKind::kInvalidFraction, fraction);
      }
    }
    if (i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')) {
      ++i;
      if (i < text_.size() && is_sign(text_[i])) ++i;
      const std::size_t exponent = i;
      if (!float_part(i, digits, misplaced)) {
        at(FaultKind::kInvalidExponent, exponent);
      }
    }
    if (i < text_.size()) on(FaultKind::kInvalidFloatLeftover, i, text_.size());
    if (misplaced) on(FaultKind::kMisplacedUnderscore, *misplaced, *misplaced + 1);
    return number(ValueKind::kFloat, without_underscores(text_));
  }

  UnquotedScalar datetime() {
    UnquotedScalar scalar;
    scalar.kind = ValueKind::kDateTime;
    scalar.text = text_;
    // The whole text is read, a sign before the digits included. A refused one stays a date-time,
    // with its `datetime` field left at the default.
    auto read = read_datetime(text_);
    if (read) {
      scalar.datetime = *read;
    } else {
      on(read.error(), 0, text_.size());
    }
    return scalar;
  }

  std::string_view text_;
  std::size_t base_;
  FaultCollector& faults_;
  TextStore& store_;
};

}  // namespace

// The reader lives for this one call. The scalar it returns views the input, the store or a
// literal, but nothing inside the reader.
UnquotedScalar decode_unusual_scalar(std::string_view text, std::size_t base,
                                     FaultCollector& faults, TextStore& store) {
  return ScalarReader(text, base, faults, store).read();
}

}  // namespace quorin
