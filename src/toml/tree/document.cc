// SPDX-License-Identifier: Apache-2.0
#include "toml/tree/document.h"

#include <memory>
#include <type_traits>

namespace quorin {

static_assert(std::is_trivially_destructible_v<Array>);

Document::Document() : arena_(std::make_unique<Arena>()), texts_(*arena_) {
  root_.kind = ValueKind::kTable;
  root_.table = new_table(TableOrigin::kHeader);
}

}  // namespace quorin
