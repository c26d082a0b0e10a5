// The grammar pass: the token list turned into the event list that the
// assembly pass walks. It checks brackets, assignments, separators, comments,
// line ends and the nesting limit, offers every fault to the collector the
// moment it meets it, and recovers so that it always reaches the end token.
// Where a key or value is missing it leaves a placeholder (a key or scalar
// event with an empty span) that the assembly pass reports.
//
// What the assembly pass can rely on, faults or not:
// - events follow the text, whitespace, comment and newline events included,
//   except that a group still open at the end of the text is completed and
//   closed after the trailing whitespace, comments and newlines, at the end
//   of its last token;
// - error events (tokens passed over after a fault) may stand anywhere and
//   carry no meaning;
// - every key-value pair is key parts, "=", one value; every header open has
//   its key and its close; every array or inline-table open has its close.
//   What the text lacks is filled in with events of empty span: the close of
//   an unclosed header (at the token where it stopped) or group (at the end
//   of its last token), the "=" and value of a pair cut short, an assumed
//   separator between two elements, an empty array or inline table for a
//   stray "]" or "}". Fillers that come without a grammar fault: missing
//   key parts, missing values, the "=" and literal-string value of an
//   inline-table entry cut short by its "}", and the close of a header whose
//   key is incomplete (its placeholder key is reported first). Every other
//   filler follows a grammar fault, so nothing made of it is ever reported.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/fault_collector.h"
#include "config/tokenizer.h"

namespace quorin {

// At most this many arrays and inline tables may be open at once.
inline constexpr int kMaxOpenGroups = 80;

// Keep in sync with event_kind_name in grammar.cc.
enum class EventKind : std::uint8_t {
  kTableOpen,
  kTableClose,
  kArrayTableOpen,
  kArrayTableClose,
  kInlineTableOpen,
  kInlineTableClose,
  kArrayOpen,
  kArrayClose,
  kSimpleKey,
  kKeySeparator,
  kKeyValueSeparator,
  kScalar,
  kValueSeparator,
  kWhitespace,
  kComment,
  kNewline,
  kError,
};

// How a simple key or scalar was written; unquoted for every other event.
enum class Quoting : std::uint8_t {
  kUnquoted,
  kBasic,
  kLiteral,
  kMultilineBasic,
  kMultilineLiteral,
};

struct Event {
  EventKind kind;
  Quoting quoting;
  // A key or scalar from a plain token (see Token): plain_text() is its
  // decoded text.
  bool plain;
  TextOffset begin;
  TextOffset end;

  bool is_placeholder() const { return begin == end; }
};

// The decoded text of a plain key or string, from its token's text: the
// word itself, or what the quotes hold.
inline std::string_view plain_text(std::string_view token, Quoting quoting) {
  // A plain string is closed, so it holds both quotes.
  return quoting == Quoting::kUnquoted
             ? token
             : std::string_view(token.data() + 1, token.size() - 2);
}

std::vector<Event> run_grammar(std::string_view text,
                               const std::vector<Token>& tokens,
                               FaultCollector& faults);

// Takes the grammar pass's events one by one, in the order of the list
// above.
class EventSink {
 public:
  virtual void on_event(const Event& event) = 0;

 protected:
  ~EventSink() = default;
};

// The same pass over the text itself: its tokens are cut as the pass needs
// them and each event goes to `sink` as it is made, so neither the token
// list nor the event list is ever built.
void run_grammar(std::string_view text, FaultCollector& faults,
                 EventSink& sink);

// Tests only: one word per event, separated by spaces, such as
// "key(a) ws = ws a[ scalar(1) , ws scalar'('x') a] nl". Headers are "[" "]"
// and "[[" "]]", inline tables "{" "}", arrays "a[" "a]"; "." separates key
// parts, "=" is the key-value separator and "," the value separator. Keys,
// scalars and errors show their text in parentheses, after a quoting mark:
// none when unquoted, then ", ', """ and ''' for basic, literal and the two
// multi-line forms. An empty span is "<>": "key<>", "scalar'<>", "a]<>".
std::string dump(std::string_view text, const std::vector<Event>& events);

}  // namespace quorin
