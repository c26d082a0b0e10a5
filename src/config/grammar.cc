#include "config/grammar.h"
namespace quorin {
std::vector<Event> run_grammar(std::string_view, const std::vector<Token>&, FaultCollector&) { return {}; }
std::string dump(std::string_view, const std::vector<Event>&) { return {}; }
}  // namespace quorin
