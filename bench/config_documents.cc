// SPDX-License-Identifier: Apache-2.0
#include "config_documents.h"

#include <cstdint>
#include <string_view>

namespace quorin::bench {
namespace {

// A small linear congruential generator: the same numbers on every machine.
class Numbers {
 public:
  // The product wraps modulo 2^64, which is well defined for unsigned integers. The shift keeps
  // the top 31 bits, because the low bits of such a generator repeat after short periods.
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  // Gives 0 to `bound` - 1; `bound` must not be zero, since it is the divisor.
  std::uint32_t below(std::uint32_t bound) { return next() % bound; }

 private:
  // Each document starts a fresh generator from this fixed seed, so section N draws the same
  // numbers in every document of its kind.
  std::uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

// Keeps the last two digits and pads with a zero, as TOML dates and times require: 7 gives "07".
void append_two(std::string& out, std::uint32_t value) {
  out += static_cast<char>('0' + value / 10 % 10);
  out += static_cast<char>('0' + value % 10);
}

// One service section: a header, its keys, an inline table, arrays and two
// array-of-tables entries. `index` keeps every header unique.
void append_section(std::string& out, std::uint64_t index, Numbers& numbers) {
  const std::uint32_t year = 1970 + numbers.below(60);
  const std::uint32_t month = 1 + numbers.below(12);
  // Stopping at 28 keeps the date valid in every month, February included.
  const std::uint32_t day = 1 + numbers.below(28);
  const std::uint32_t hour = numbers.below(24);
  const std::uint32_t minute = numbers.below(60);

  out += "\n# Service ";
  append_number(out, index);
  out += ": settings read by the indexer, not by the purge.\n[service_";
  append_number(out, index);
  out += "]\nname = \"indexer-";
  append_number(out, index);
  out += "\"  # a basic string\n";
  out += "description = \"tab\\there, quote \\\"q\\\", backslash \\\\, "
         "unicode \\u00e9 \\U0001F600, newline\\n\"\n";
  // This has to be a literal string: between double quotes, \U would start a Unicode escape and
  // "sers" is not hexadecimal.
  out += "windows_path = 'C:\\Users\\lance\\db_";
  append_number(out, index);
  out += "'\n";
  // TOML drops the newline right after the opening quotes, and the backslash ending a line
  // swallows the break and the indentation after it.
  out += "banner = \"\"\"\nFirst line of the banner,\nsecond with \\\"quotes\\\" "
         "and a line \\\n    continued.\"\"\"\n";
  // Two single quotes in a row may stand inside this form; a third would close the string.
  out += "regex = '''^\\d{3}-[a-z]+ ''quoted'' $'''\n";
  out += "port = ";
  append_number(out, 1024 + numbers.below(60000));
  out += "\nworkers = +";
  append_number(out, 1 + numbers.below(64));
  out += "\noffset = -";
  append_number(out, numbers.below(1000000));
  out += "\nlimit = 1_000_";
  append_number(out, 100 + numbers.below(900));
  out += "\nmask = 0xDEAD_beef\nmode = 0o755\nflags = 0b1010_0101\n";
  // The digits are not padded, so a draw of 42 gives 0.42 and the length of the number varies.
  out += "ratio = 0.";
  append_number(out, numbers.below(1000000));
  out += "\nscale = 6.626e-34\nbig = -1.5E+300\nstep = 1_000.000_1\n";
  out += "ceiling = inf\nfloor = -inf\nunset = nan\n";
  out += "enabled = true\ndraining = false\n";
  out += "created = ";
  append_number(out, year);
  out += '-';
  append_two(out, month);
  out += '-';
  append_two(out, day);
  out += 'T';
  append_two(out, hour);
  out += ':';
  append_two(out, minute);
  out += ":00Z\nupdated = ";
  append_number(out, year);
  out += "-01-02 03:04:05.123456-07:00\nlocal = 2024-02-29T23:59:59.999\n";
  out += "day = 2024-02-29\nat = 07:32:00.5\n";
  // The literal is split only in the source: TOML 1.0 allows no line break between the braces of
  // an inline table.
  out += "limits = { cpu = 2.5, memory = \"4 GiB\", burst = true, "
         "window = { seconds = 30 } }\n";
  out += "ports = [ 8080, 8081, 0x1F90 ]\n";
  out += "names = [\n  \"alpha\",  # trailing comments inside arrays\n"
         "  'beta',\n  \"\"\"gamma\"\"\",\n]\n";
  out += "matrix = [ [1, 2], [3.0, 4e2], [\"x\", { y = 1 }] ]\n";
  out += "log.level = \"info\"\nlog.file.path = '/var/log/quorin.log'\n";
  out += "\"quoted key\" = 1\n'literal key' = 2\n";
  // These headers change the current table, so the section's own keys must all be written before
  // this loop. Each pass appends one element to the section's `replica` array.
  for (int replica = 0; replica < 2; ++replica) {
    out += "\n[[service_";
    append_number(out, index);
    out += ".replica]]\nhost = \"replica-";
    append_number(out, numbers.below(1000));
    out += ".internal\"\nweight = 0.";
    append_number(out, 1 + numbers.below(99));
    out += "\nzone = { name = 'eu-west', rack = ";
    append_number(out, numbers.below(40));
    out += " }\n";
  }
}

}  // namespace

// Digits come out lowest first and are then copied backwards: 305 is stored as 5, 0, 3. Testing
// after the division lets zero print as "0", and 24 places are enough for the 20 digits of the
// largest value.
void append_number(std::string& out, std::uint64_t value) {
  char digits[24];
  std::size_t size = 0;
  do {
    digits[size++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (size > 0) out += digits[--size];
}

namespace {

std::string config_document(std::size_t bytes, bool with_path) {
  std::string out;
  out.reserve(bytes + 4096);
  out += "# quorin configuration, generated for the reader benchmark.\n";
  // Must precede the first section, or the key would belong to that section's table and not to the
  // root.
  if (with_path) out += "lancedb_path = \"/tmp/quorin-bench/store\"\n";
  out += "title = \"generated\"\n";
  Numbers numbers;
  // The size is checked only between sections, so none is cut short; a `bytes` already covered by
  // the opening lines yields no section.
  for (std::uint64_t index = 0; out.size() < bytes; ++index) {
    append_section(out, index, numbers);
  }
  return out;
}

std::string dense_document(std::size_t bytes, bool with_path) {
  std::string out;
  out.reserve(bytes + 4096);
  if (with_path) out += "lancedb_path = \"/tmp/quorin-bench/store\"\n";
  Numbers numbers;
  for (std::uint64_t index = 0; out.size() < bytes; ++index) {
    // The index makes each header unique, which lets the same short keys recur in every table
    // without being duplicates.
    out += "[t";
    append_number(out, index);
    out += "]\n";
    // Twelve keys of a few letters: about 150 bytes a table, ten values and
    // two inline tables of two.
    for (const char* key : {"a", "bb", "c", "dd"}) {
      out += key;
      out += " = ";
      append_number(out, numbers.below(1000));
      out += '\n';
    }
    out += "on = ";
    // Each draw advances the shared generator, so adding, removing or reordering one changes the
    // values that follow.
    out += numbers.below(2) == 0 ? "true" : "false";
    out += "\nok = ";
    out += numbers.below(2) == 0 ? "true" : "false";
    out += "\ns = \"v";
    append_number(out, numbers.below(100));
    out += "\"\nn = 'x";
    append_number(out, numbers.below(100));
    out += "'\nv = [";
    append_number(out, numbers.below(10));
    out += ", ";
    append_number(out, numbers.below(10));
    out += ", ";
    append_number(out, numbers.below(10));
    out += "]\nw = [";
    append_number(out, numbers.below(100));
    out += ", ";
    append_number(out, numbers.below(100));
    out += ", ";
    append_number(out, numbers.below(100));
    out += "]\np = { x = ";
    append_number(out, numbers.below(100));
    out += ", y = ";
    append_number(out, numbers.below(100));
    out += " }\nq = { on = true, id = ";
    append_number(out, numbers.below(1000));
    out += " }\n";
  }
  return out;
}

}  // namespace

std::string make_config_document(std::size_t bytes) {
  return config_document(bytes, true);
}
std::string make_dense_document(std::size_t bytes) {
  return dense_document(bytes, true);
}
// Without the path line the text starts shorter, so the loop may add one more section than the
// version with it.
std::string make_pathless_config_document(std::size_t bytes) {
  return config_document(bytes, false);
}
std::string make_pathless_dense_document(std::size_t bytes) {
  return dense_document(bytes, false);
}

std::string make_faulty_config_document(std::size_t bytes) {
  std::string out = make_config_document(bytes);
  // The newline comes before any closing quote, which a basic string does not allow.
  out += "\n[last]\nbroken = \"left open\n";
  return out;
}

}  // namespace quorin::bench
