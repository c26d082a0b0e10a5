/*
 * Runs the grammar pass over a text and renders its events as one line. One form of run_grammar
 * walks a ready token list and returns the events; the other cuts tokens as it goes and hands each
 * event to a sink. Both offer faults to the caller's collector, so returned events alone don't
 * show whether the text was valid.
 */
#include "config/grammar.h"

#include "config/grammar_pass.h"

namespace quorin {
namespace {

using EK = EventKind;

// Keep in sync with EventKind in grammar.h.
std::string_view event_kind_name(EK kind) {
  switch (kind) {
    case EK::kTableOpen: return "[";
    case EK::kTableClose: return "]";
    case EK::kArrayTableOpen: return "[[";
    case EK::kArrayTableClose: return "]]";
    case EK::kInlineTableOpen: return "{";
    case EK::kInlineTableClose: return "}";
    case EK::kArrayOpen: return "a[";
    case EK::kArrayClose: return "a]";
    case EK::kSimpleKey: return "key";
    case EK::kKeySeparator: return ".";
    case EK::kKeyValueSeparator: return "=";
    case EK::kScalar: return "scalar";
    case EK::kValueSeparator: return ",";
    case EK::kWhitespace: return "ws";
    case EK::kComment: return "comment";
    case EK::kNewline: return "nl";
    case EK::kError: return "error";
  }
  return "?";
}

// Follows the kind name in a dump; empty for unquoted, so brackets and separators print bare.
std::string_view quoting_mark(Quoting quoting) {
  switch (quoting) {
    case Quoting::kUnquoted: return "";
    case Quoting::kBasic: return "\"";
    case Quoting::kLiteral: return "'";
    case Quoting::kMultilineBasic: return "\"\"\"";
    case Quoting::kMultilineLiteral: return "'''";
  }
  return "?";
}

}  // namespace

std::vector<Event> run_grammar(std::string_view text,
                               const std::vector<Token>& tokens,
                               FaultCollector& faults) {
  // The list always ends with the end token; an empty one would be a
  // caller's mistake, answered with no events rather than a bad read.
  if (tokens.empty() || tokens.back().kind != TokenKind::kEnd) return {};
  std::vector<Event> events;
  // Only an estimate, as fillers can exceed it: the text `a` has two tokens, word and end, but
  // makes three events: key, "=" and scalar.
  events.reserve(tokens.size());
  GrammarPass<ListedTokens, std::vector<Event>>(text, ListedTokens(tokens),
                                                events, faults)
      .run();
  return events;
}

void run_grammar(std::string_view text, FaultCollector& faults,
                 EventSink& sink) {
  using Tokens = CutTokens</*skip_whitespace=*/false>;
  GrammarPass<Tokens, EventSink>(text, Tokens(text), sink, faults).run();
}

// Needs the text the events were made from, since they hold only offsets. A key over `a`, "=" and
// a scalar over `1` give `key(a) = scalar(1)`.
std::string dump(std::string_view text, const std::vector<Event>& events) {
  std::string out;
  for (const Event& event : events) {
    if (!out.empty()) out += ' ';
    out += event_kind_name(event.kind);
    out += quoting_mark(event.quoting);
    // Tested for every kind, so an assumed comma prints as `,<>` and a real one as `,`.
    if (event.is_placeholder()) {
      out += "<>";
    } else if (event.kind == EK::kSimpleKey || event.kind == EK::kScalar ||
               event.kind == EK::kError) {
      out += '(';
      append_dump_text(out, text.substr(event.begin, event.end - event.begin));
      out += ')';
    }
  }
  return out;
}

}  // namespace quorin
