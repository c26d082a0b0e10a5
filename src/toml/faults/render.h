// SPDX-License-Identifier: Apache-2.0
// The position frame of a configuration fault: the line and column of its
// span, the source line it starts on and a caret marker under it. Line and
// column are worked out only here, when a fault is shown; no index of line
// starts is kept.
#pragma once

#include <string_view>

#include "base/text_sink.h"
#include "toml/faults/faults.h"

namespace quorin {

// Writes the four frame lines for `span` in `text`, each ending with a line
// feed. Stops at the first piece the sink refuses and returns false then.
[[nodiscard]] bool render_frame(TextSink& sink, std::string_view text,
                                Span span);

}  // namespace quorin
