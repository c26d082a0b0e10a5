#include "config/reader.h"
#include "config/assembly.h"
#include "config/fault_collector.h"
#include "config/grammar.h"
#include "config/tokenizer.h"

#include <limits>
namespace quorin {
expected<Document, ConfigParseError> read_toml(std::string_view text) {
  // Tokens and events keep 32-bit offsets; a text they cannot address is
  // refused whole rather than read with positions that wrap.
  if (text.size() >= std::numeric_limits<TextOffset>::max()) {
    return unexpected(
        ConfigParseError::from_message("configuration text exceeds 4 GiB"));
  }
  FaultCollector faults(text);
  std::vector<Event> events;
  {
    // The tokens are done with once the events exist; freeing them before
    // the document grows keeps the two largest lists from peaking together.
    const std::vector<Token> tokens = tokenize(text);
    events = run_grammar(text, tokens, faults);
  }
  Document document = assemble(text, events, faults);
  if (auto fault = faults.take()) return unexpected(std::move(*fault));
  return document;
}
}  // namespace quorin
