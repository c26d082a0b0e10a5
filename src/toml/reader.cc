// SPDX-License-Identifier: Apache-2.0
#include "toml/reader.h"

#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "toml/assembly.h"
#include "toml/faults/fault_collector.h"
#include "toml/faults/faults.h"
#include "toml/syntax/tokens.h"

namespace quorin {

static_assert(kMaxTextSize < std::numeric_limits<TextOffset>::max(),
              "every offset of a text, its end included, fits a TextOffset");

ConfigParseError text_too_large() {
  return ConfigParseError::from_message(
      std::string(fault_description(FaultKind::kTextTooLarge)));
}

expected<Document, ConfigParseError> read_toml(
    const std::shared_ptr<const std::string>& text, Keep keep) {
  const std::string_view view = *text;
  if (view.size() > kMaxTextSize) return unexpected(text_too_large());
  // One walk: the grammar pass hands each event straight to the assembly,
  // so the text is never held as tokens or events, only as the document.
  // The grammar's faults are kept apart because any of them outranks every
  // fault of the assembly, wherever the two stand in the text.
  FaultCollector grammar_faults(text);
  FaultCollector assembly_faults(text);
  Document document = assemble(view, grammar_faults, assembly_faults, keep);
  if (!grammar_faults.has_fault() && !assembly_faults.has_fault()) {
    return document;
  }
  // The tree goes before the fault is converted: a refused read holds only
  // the fault, which shares the text.
  { const Document refused = std::move(document); }
  FaultCollector& first =
      grammar_faults.has_fault() ? grammar_faults : assembly_faults;
  return unexpected(std::move(*first.take()));
}

}  // namespace quorin
