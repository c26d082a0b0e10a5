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
#include "invariant.h"
#include "toml/faults/parse_error.h"

namespace quorin::fuzz {

// A blank line, a comment line or a byte order mark put before a text that
// has none changes no answer and moves every span by its length; only the
// missing key stays at the root's span.
void check_shifted(std::string_view text) {
  // A byte order mark counts as one only at the very start, so a prefix would push this one into
  // the body, where it is ordinary content and may change the answer.
  if (text.starts_with("\xEF\xBB\xBF")) return;
  static constexpr std::string_view kPrefixes[] = {"\n", "# moved\n",
                                                   " \t\r\n", "\xEF\xBB\xBF"};
  // The prefix is drawn from the text itself, so the same input picks the same prefix again.
  Choices choices(text);
  const std::string_view prefix = kPrefixes[choices.next(4)];
  const std::string moved = std::string(prefix) + std::string(text);
  const Outcome before = read_once(text);
  const Outcome after = read_once(moved);
  const std::string context = "  prefix: \"" + c_string(prefix) + "\"\n";
  if (before.path) {
    // An empty path compares unequal to a held one, so a refusal of the moved text fails here too
    // and its message is shown instead.
    require(after.path == before.path,
            "a prefix changes the answer", text,
            context + show_pair("before", *before.path, "after",
                                after.path ? *after.path : after.message));
    return;
  }
  require(!after.path && after.message == before.message,
          "a prefix changes the fault", text,
          context + show_pair("before", before.message, "after",
                              after.path ? "success" : after.message));
  std::optional<Span> want = before.span;
  // Both message and span must match for the span to stay put; a fault without a span stays
  // without one.
  if (want && !(before.message == "missing field `lancedb_path`" &&
                *want == Span{0, 0})) {
    // Spans count bytes: behind "# moved\n", 8 bytes long, 3..5 becomes 11..13, and the byte order
    // mark adds 3.
    want->start += prefix.size();
    want->end += prefix.size();
  }
  auto show = [](const std::optional<Span>& span) {
    return span ? std::to_string(span->start) + ".." + std::to_string(span->end)
                : std::string("none");
  };
  require(after.span == want, "a prefix moves the fault elsewhere", text,
          context + "  message: " + before.message + "\n  want: " +
              show(want) + "\n  got: " + show(after.span));
}

}  // namespace quorin::fuzz
