// SPDX-License-Identifier: Apache-2.0
#include "toml/tree/document.h"

#include <memory>
#include <type_traits>

namespace quorin {

// Starts a document as an arena told of its text, with an empty root table in it.
static_assert(std::is_trivially_destructible_v<Array>);

Document::Document(std::string_view text)
    : arena_(std::make_unique<Arena>()), texts_(*arena_) {
  arena_->set_text(text);
  // Comes before new_table, whose first block is sized by this length.
  arena_->expect_text(text.size());
  root_.kind = ValueKind::kTable;
  root_.set_table(new_table(TableOrigin::kHeader));
}

}  // namespace quorin
