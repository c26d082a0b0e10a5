// SPDX-License-Identifier: Apache-2.0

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
#include "config/purge_config.h"
#include "document_writer.h"
#include "invariant.h"
#include "toml/faults/parse_error.h"

namespace quorin::fuzz {

// Turns the fuzz input into a stream of choices, lets DocumentWriter write a TOML document from
// it, and compares what parse_purge_config returns with the answer already known. A document
// without overflowing numbers must yield the chosen store, and is then read again with a forbidden
// definition appended. A document with overflows must fail at the one that comes first in key
// order. The writer draws from the stream by reference, so the order of calls here decides what
// each input byte means.
void check_document(std::string_view text) {
  Choices choices(text, /*steer=*/true);
  DocumentWriter writer(choices);
  // The writer puts the store between single quotes unescaped, so an entry must not hold a single
  // quote or a line feed. The empty path has to come back as an empty value, not as a fault.
  static constexpr std::string_view kStores[] = {"/srv/lancedb", "",
                                                 "/a b/\xC3\xA9"};
  const std::string_view store = kStores[choices.next(3)];
  if (choices.next(3) == 0) writer.allow_overflows();
  const std::string doc = writer.write(store);
  const auto& overflows = writer.overflows();
  auto config = parse_purge_config(held(doc));
  if (overflows.empty()) {
    // The detail string is built before require runs, so config.error() is read inside this
    // branch, where there is no value.
    if (!config) {
      require(false, "a document written by the harness is refused", text,
              "  document: \"" + c_string(doc) + "\"\n  report:\n" +
                  config.error().render_to_string());
    }
    require(config->lancedb_path == store,
            "a document written by the harness yields another path", text,
            "  document: \"" + c_string(doc) + "\"\n" +
                show_pair("want", store, "got", config->lancedb_path));
  } else {
    // The mapping walks tables in key order and arrays in order, so the
    // number reported is the first in that order, not in the text.
    const auto first = std::min_element(
        overflows.begin(), overflows.end(),
        [](const auto& a, const auto& b) { return a.order < b.order; });
    // Overflowing integers are written as digits with at most a minus sign, so an exponent letter
    // marks a float: "1.5e500" against 38 nines followed by "500".
    const bool is_float = first->literal.find_first_of("eE") != std::string::npos;
    const std::string want = is_float ? "floating-point number overflowed"
                                      : "integer number overflowed";
    // Serials run from 500 to 899, always three digits, so no literal is the beginning of another.
    // "1.5e500" found at byte 20 gives the span 20..27.
    const std::size_t at = doc.find(first->literal);
    const Span span{at, at + first->literal.size()};
    const std::string context = "  document: \"" + c_string(doc) + "\"\n";
    // This must come first, because the next check reads config.error().
    require(!config, "a number that cannot convert is accepted", text, context);
    require(config.error().message() == want && config.error().span() == span,
            "another fault than the first number in key order", text,
            context + "  want: " + want + " at " + std::to_string(span.start) +
                ".." + std::to_string(span.end) + " (" + first->literal +
                ")\n  got: " + config.error().message() + " at " +
                (config.error().span()
                     ? std::to_string(config.error().span()->start) + ".." +
                           std::to_string(config.error().span()->end)
                     : std::string("none")));
    // Spans count bytes of the generated document, so doc is passed here, not the fuzz input.
    check_fault(config.error(), doc);
    return;
  }
  // Needs the tables recorded by write(). After `k0.k1 = 1`, for example, the addition can be the
  // header `[k0]`.
  const std::optional<std::string> addition = writer.forbidden_addition();
  if (!addition) return;
  const std::string bad = doc + *addition;
  auto refused = parse_purge_config(held(bad));
  // doc alone was just read successfully, so a refusal here comes from the addition.
  require(!refused, "a forbidden redefinition is accepted", text,
          "  document: \"" + c_string(bad) + "\"");
  check_fault(refused.error(), bad);
}

}  // namespace quorin::fuzz
