#include "config/reader.h"

#include <limits>
#include <string_view>
#include <utility>

#include "config/assembly.h"
#include "config/fault_collector.h"
#include "config/tokenizer.h"

namespace quorin {

expected<Document, ConfigParseError> read_toml(
    const std::shared_ptr<const std::string>& text) {
  const std::string_view view = *text;
  // Tokens and events keep 32-bit offsets; a text they cannot address is
  // refused whole rather than read with positions that wrap.
  if (view.size() >= std::numeric_limits<TextOffset>::max()) {
    return unexpected(
        ConfigParseError::from_message("configuration text exceeds 4 GiB"));
  }
  // One walk: the grammar pass hands each event straight to the assembly,
  // so the text is never held as tokens or events, only as the document.
  // The grammar's faults are kept apart because any of them outranks every
  // fault of the assembly, wherever the two stand in the text.
  FaultCollector grammar_faults(text);
  FaultCollector assembly_faults(text);
  Document document = assemble(view, grammar_faults, assembly_faults);
  if (grammar_faults.has_fault() || assembly_faults.has_fault()) {
    // The tree a fault supersedes goes before the fault is converted.
    const Document refused = std::move(document);
  }
  if (auto fault = grammar_faults.take()) return unexpected(std::move(*fault));
  if (auto fault = assembly_faults.take()) return unexpected(std::move(*fault));
  return document;
}

}  // namespace quorin
