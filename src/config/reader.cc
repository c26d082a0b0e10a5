#include "config/reader.h"
#include "config/assembly.h"
#include "config/fault_collector.h"
#include "config/grammar.h"
#include "config/tokenizer.h"
namespace quorin {
expected<Document, ConfigParseError> read_toml(std::string_view text) {
  FaultCollector faults(text);
  std::vector<Token> tokens = tokenize(text);
  std::vector<Event> events = run_grammar(text, tokens, faults);
  Document document = assemble(text, events, faults);
  if (auto fault = faults.take()) return unexpected(std::move(*fault));
  return document;
}
}  // namespace quorin
