#include "config/reader.h"
#include "config/assembly.h"
#include "config/fault_collector.h"
#include "config/grammar.h"
#include "config/tokenizer.h"

#include <limits>
namespace quorin {
namespace {

// `Text` is the text as a view, or shared for the faults to hold.
template <class Text>
expected<Document, ConfigParseError> read_with(std::string_view text,
                                               const Text& held) {
  if (text.size() > kMaxTextSize) return unexpected(text_too_large());
  // One walk: the grammar pass hands each event straight to the assembly,
  // so the text is never held as tokens or events, only as the document.
  // The grammar's faults are kept apart because any of them outranks every
  // fault of the assembly, wherever the two stand in the text.
  FaultCollector grammar_faults(held);
  FaultCollector assembly_faults(held);
  Document document = assemble(text, grammar_faults, assembly_faults);
  if (!grammar_faults.has_fault() && !assembly_faults.has_fault()) {
    return document;
  }
  // A fault may copy the whole text; the tree it supersedes goes first,
  // so the two are never held at once.
  { const Document refused = std::move(document); }
  FaultCollector& first =
      grammar_faults.has_fault() ? grammar_faults : assembly_faults;
  return unexpected(std::move(*first.take()));
}

}  // namespace

static_assert(kMaxTextSize < std::numeric_limits<TextOffset>::max(),
              "every offset of a text, its end included, fits a TextOffset");

ConfigParseError text_too_large() {
  return ConfigParseError::from_message("configuration text exceeds 4 GiB");
}

expected<Document, ConfigParseError> read_toml(std::string_view text) {
  return read_with(text, text);
}

expected<Document, ConfigParseError> read_toml(
    const std::shared_ptr<const std::string>& text) {
  return read_with(std::string_view(*text), text);
}
}  // namespace quorin
