/*
 * Builds configuration errors from a bare message or from a syntax fault, which also brings its
 * span and a copy of the text.
 */
#include "config/parse_error.h"
namespace quorin {
ConfigParseError ConfigParseError::from_message(std::string message) { ConfigParseError e; e.message_ = std::move(message); return e; }
ConfigParseError ConfigParseError::from_syntax_fault(const SyntaxFault& fault, std::string_view text) { ConfigParseError e = from_message(std::string(fault.description())); e.span_ = fault.position; e.attach_input(text); return e; }
// The first span set stays, so a later, wider one cannot replace it.
void ConfigParseError::fill_span(Span span) { if (!span_) span_ = span; }
void ConfigParseError::attach_input(std::string_view text) { input_ = std::make_shared<const std::string>(text); }
std::string compose_fault_message(const SyntaxFault& fault) { return std::string(fault.description()); }
}  // namespace quorin
