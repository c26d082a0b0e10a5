// SPDX-License-Identifier: Apache-2.0
#include "toml/assembly.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "toml/scalar_events.h"
#include "toml/syntax/grammar_pass.h"
#include "toml/table_rules.h"
#include "toml/values/keys.h"

namespace quorin {
namespace {

// Where a key stands in the place that collects it (the top level or one
// inline table).
enum class KeyState : std::uint8_t {
  kNone,
  kCollecting,  // parts are still coming
  kAwaitValue,  // complete; the next value belongs to it
  kTooLong,     // complete, past kMaxKeyParts: its value is read and dropped
};

struct KeyContext {
  KeyState state = KeyState::kNone;
  std::size_t start = 0;  // its first part in Assembler::parts_
};

// An array or inline table whose closing event has not come yet.
struct Group {
  bool is_array;
  TextOffset begin;  // of the opening event
  Array* array;      // arrays
  Table* table;      // inline tables
  KeyContext key;    // inline tables: the entry being read
  // Inline tables: the mark of the tables its dotted keys make
  // (TableRules::inline_mark).
  std::size_t dotted_start;
};

// One forward walk over the events, as the grammar pass makes them. Arrays
// and inline tables that are open sit on `groups_`, and the parts of every
// key still being read sit on one shared stack, `parts_`, so neither deep
// nesting nor long keys recurse or allocate per key.
class Assembler final {
 public:
  Assembler(std::string_view text, FaultCollector& faults, Keep keep)
      : text_(text),
        faults_(faults),
        keep_all_(keep == Keep::kEverything),
        document_(text),
        current_(document_.root().table()) {}

  [[gnu::always_inline]] inline void on_event(const Event& event);

  // After the last event.
  Document finish() {
    // Where a header left open would end: its last part, or its opening.
    if (in_header_) {
      finish_header(parts_.size() > header_key_.start
                        ? parts_[parts_.size() - 1].span.end
                        : header_open_end_);
    }
    // The grammar pass closes every group it opens; anything left open here
    // is dropped with its content.
    while (!groups_.empty()) {
      parts_.drop_from(groups_.back().key.start);
      groups_.pop_back();
    }
    set_key_context();
    drop_key(top_key_);
    complete_array_table();
    return std::move(document_);
  }

 private:
  void on_header_open(const Event& event);
  void finish_header(TextOffset end);
  void open_table(std::size_t start, Span span);
  void complete_array_table();

  // Where a value or key part now goes: the top level's key, the innermost
  // inline table's, or none inside an array. Set as groups open and close,
  // so that no event has to look at groups_ to learn it.
  KeyContext* key_context() const { return key_; }
  void set_key_context() {
    if (groups_.empty()) {
      key_ = &top_key_;
    } else {
      key_ = groups_.back().is_array ? nullptr : &groups_.back().key;
    }
  }
  // A plain part, most of them, is added right where its event is taken.
  [[gnu::always_inline]] void add_part(Quoting quoting, bool plain,
                                       TextOffset begin, TextOffset end) {
    if (plain) [[likely]] {
      // A plain token lies within the text: no offset needs clamping.
      parts_.push_back(KeyPart{
          plain_text(std::string_view(text_.data() + begin, end - begin),
                     quoting),
          Span{begin, end},
          quoting == Quoting::kUnquoted ? KeyForm::kBareToken
                                        : KeyForm::kPlainToken});
      return;
    }
    add_decoded_part(quoting, begin, end);
  }
  void add_decoded_part(Quoting quoting, TextOffset begin, TextOffset end);
  void end_key(KeyContext& key);
  // Most calls find no key open: that test is made where they are.
  [[gnu::always_inline]] void drop_key(KeyContext& key) {
    if (key.state != KeyState::kNone) drop_open_key(key);
  }
  void drop_open_key(KeyContext& key);
  inline void begin_value();
  inline void deliver(const Value& value);
  inline void place(KeyContext& key, const Value& value);
  // A scalar event: the key before it completed, the scalar decoded and
  // placed, in one call out of the grammar pass. An array's item has no
  // key, and unless the tree keeps it is only read, most often with no
  // call at all.
  [[gnu::always_inline]] void on_scalar(const Event& event) {
    if (KeyContext* const key = key_context()) {
      on_keyed_scalar(*key, event);
    } else if (keep_all_) {
      on_kept_item(event);
    } else {
      scalars_.check(event);
    }
  }
  [[gnu::noinline]] void on_keyed_scalar(KeyContext& key, const Event& event) {
    if (key.state == KeyState::kCollecting) end_key(key);
    place(key, scalars_.decode(event));
  }
  [[gnu::noinline]] void on_kept_item(const Event& event) {
    groups_.back().array->items.push_back(scalars_.decode(event),
                                          document_.arena());
  }
  void close_group(const Event& event);

  Table* detached_table() { return document_.new_table(TableOrigin::kHeader); }

  std::string_view token_text(TextOffset first, TextOffset last) const {
    return text_of(text_, Span{first, last});
  }

  // The array and the inline table that stand for every one whose content
  // is not kept (Keep::kTables), made when first needed.
  Array* dropped_array();
  Table* closed_inline_table();

  std::string_view text_;
  FaultCollector& faults_;
  const bool keep_all_;
  Document document_;
  Array* dropped_array_ = nullptr;
  Table* closed_inline_table_ = nullptr;
  // Where key-value pairs at the top level go: the table of the last header,
  // or a detached table when that header was refused.
  Table* current_;
  // What current_ was before the last header.
  Table* left_ = nullptr;

  KeyParts parts_;
  TableRules rules_{document_, faults_, parts_};
  std::vector<Group> groups_;
  KeyContext top_key_;
  KeyContext* key_ = &top_key_;

  bool in_header_ = false;
  bool header_is_array_ = false;
  TextOffset header_begin_ = 0;
  TextOffset header_open_end_ = 0;
  // Where a header's key parts go while it is open (key_ points to it).
  KeyContext header_key_;

  // An array-table header is placed only when its table is complete, so
  // that faults in its body come before a conflict of the header itself.
  struct PendingArrayTable {
    bool active = false;
    std::vector<KeyPart> parts;
    Span span;
    Table* table = nullptr;
  } pending_;

  ScalarEvents scalars_{text_, faults_, document_};
  // The key decoder builds an escaped key here before the store keeps a
  // copy.
  std::string scratch_;
};

// A header's events are its opening, its key's parts and its closing: the
// grammar pass closes every header it opens before any other event, with a
// placeholder closing event where the text has none (a header it could not
// close still opens its table, so the lines under it land where the user
// meant them to). So only a closing looks at in_header_, rather than every
// event, and a header's key parts come as any key's do, to the header's own
// key context.
void Assembler::on_event(const Event& event) {
  switch (event.kind) {
    case EventKind::kTableOpen:
    case EventKind::kArrayTableOpen:
      // Headers only stand at the top level.
      if (groups_.empty()) on_header_open(event);
      return;
    case EventKind::kTableClose:
    case EventKind::kArrayTableClose:
      if (in_header_) finish_header(event.end);
      return;
    case EventKind::kSimpleKey:
      if (KeyContext* key = key_context()) {
        if (key->state != KeyState::kCollecting) {
          drop_key(*key);
          key->state = KeyState::kCollecting;
          key->start = parts_.size();
        }
        add_part(event.quoting, event.plain, event.begin, event.end);
      }
      return;
    case EventKind::kKeyValueSeparator:
      if (KeyContext* key = key_context();
          key != nullptr && key->state == KeyState::kCollecting) {
        end_key(*key);
      }
      return;
    case EventKind::kScalar:
      on_scalar(event);
      return;
    case EventKind::kArrayOpen:
    case EventKind::kInlineTableOpen: {
      begin_value();
      Group group{};
      group.is_array = event.kind == EventKind::kArrayOpen;
      group.begin = event.begin;
      if (group.is_array) {
        group.array = keep_all_ ? document_.new_array(false) : dropped_array();
      } else {
        group.table = document_.new_table(TableOrigin::kInline);
      }
      group.key.start = parts_.size();
      group.dotted_start = rules_.inline_mark();
      groups_.push_back(group);
      set_key_context();
      return;
    }
    case EventKind::kArrayClose:
    case EventKind::kInlineTableClose:
      close_group(event);
      return;
    case EventKind::kValueSeparator:
      // Ends an inline-table entry that never got its value.
      if (!groups_.empty() && !groups_.back().is_array) {
        drop_key(groups_.back().key);
      }
      return;
    case EventKind::kNewline:
      if (groups_.empty()) drop_key(top_key_);
      return;
    default:
      return;
  }
}

void Assembler::on_header_open(const Event& event) {
  drop_key(top_key_);
  // The table before this header is complete now.
  complete_array_table();
  // The table of the header before that one has had its array of tables,
  // if it holds one, placed by now, and few documents add to it again: it
  // gives back the room it grew and did not fill.
  if (left_ != nullptr) left_->shrink_to_fit(document_.arena());
  left_ = current_;
  in_header_ = true;
  // Its key's parts come as any key's do, to a context of its own.
  header_key_.state = KeyState::kCollecting;
  header_key_.start = parts_.size();
  key_ = &header_key_;
  header_is_array_ = event.kind == EventKind::kArrayTableOpen;
  header_begin_ = event.begin;
  header_open_end_ = event.end;
}

void Assembler::finish_header(TextOffset end) {
  in_header_ = false;
  set_key_context();
  const Span span{header_begin_, std::max(header_begin_, end)};
  const std::size_t start = header_key_.start;
  header_key_.state = KeyState::kNone;
  const std::size_t count = parts_.size() - start;
  if (count > kMaxKeyParts) {
    faults_.offer(FaultKind::kKeyRecursionLimit, std::nullopt);
  }
  if (count == 0 || count > kMaxKeyParts) {
    current_ = detached_table();
  } else if (header_is_array_) {
    pending_.active = true;
    const std::span<const KeyPart> parts = parts_.from(start);
    pending_.parts.assign(parts.begin(), parts.end());
    pending_.span = span;
    pending_.table = document_.new_table(TableOrigin::kHeader);
    current_ = pending_.table;
  } else {
    open_table(start, span);
  }
  parts_.drop_from(start);
}

void Assembler::open_table(std::size_t start, Span span) {
  const std::size_t last = parts_.size() - 1;
  Table* parent =
      rules_.walk(document_.root().table(), start, last, Walk::kHeader);
  if (parent == nullptr) {
    current_ = detached_table();
    return;
  }
  const KeyPart& name = parts_[last];
  const auto [existing, added] =
      parent->find_or_add(name.text, name.span, document_.arena(), name.form);
  if (added) {
    Table* table = document_.new_table(TableOrigin::kHeader);
    *existing = table_value(table, span);
    current_ = table;
    return;
  }
  if (existing->kind == ValueKind::kTable &&
      existing->table()->origin() == TableOrigin::kImplicitParent) {
    // Defined now, with what its sub-tables already put in it.
    existing->table()->set_origin(TableOrigin::kHeader);
    existing->span = span;
    current_ = existing->table();
    return;
  }
  faults_.offer(FaultKind::kDuplicateKey, name.span);
  current_ = detached_table();
}

void Assembler::complete_array_table() {
  if (!pending_.active) return;
  pending_.active = false;
  // Walk with the pending parts on top of the shared stack.
  const std::size_t start = parts_.size();
  parts_.append(pending_.parts);
  const std::size_t last = parts_.size() - 1;
  Table* parent =
      rules_.walk(document_.root().table(), start, last, Walk::kHeader);
  if (parent != nullptr) {
    const KeyPart& name = parts_[last];
    const Value item = table_value(pending_.table, pending_.span);
    const auto [existing, added] =
        parent->find_or_add(name.text, name.span, document_.arena(), name.form);
    if (added) {
      Value array;
      array.kind = ValueKind::kArray;
      array.set_array(document_.new_array(true));
      array.array()->items.push_back(item, document_.arena());
      array.span = pending_.span;
      *existing = array;
    } else if (existing->kind == ValueKind::kArray &&
               existing->array()->of_tables()) {
      existing->array()->items.push_back(item, document_.arena());
    } else {
      faults_.offer(FaultKind::kDuplicateKey, name.span);
    }
  }
  parts_.drop_from(start);
}

// Takes the event's fields rather than the event, so that an event handed
// over by the grammar pass need never be built in memory.
void Assembler::add_decoded_part(Quoting quoting, TextOffset begin,
                                 TextOffset end) {
  const std::string_view key =
      decode_key(token_text(begin, end), quoting, begin, faults_,
                 document_.texts(), scratch_);
  parts_.push_back(KeyPart{key, Span{begin, end}});
}

void Assembler::end_key(KeyContext& key) {
  if (parts_.size() - key.start > kMaxKeyParts) {
    faults_.offer(FaultKind::kKeyRecursionLimit, std::nullopt);
    key.state = KeyState::kTooLong;
    return;
  }
  key.state = KeyState::kAwaitValue;
}

void Assembler::drop_open_key(KeyContext& key) {
  if (key.state == KeyState::kCollecting) end_key(key);
  parts_.drop_from(key.start);
  key.state = KeyState::kNone;
}

// A value starts: the key before it, if still open, is complete.
void Assembler::begin_value() {
  KeyContext* key = key_context();
  if (key != nullptr && key->state == KeyState::kCollecting) end_key(*key);
}

// Hands a finished value to whatever holds it: the innermost open array or
// inline table, or the current table.
void Assembler::deliver(const Value& value) {
  KeyContext* const key = key_context();
  if (key == nullptr) {
    if (keep_all_) {
      groups_.back().array->items.push_back(value, document_.arena());
    }
    return;
  }
  place(*key, value);
}

// Places a value under the key before it, in the table that key belongs to,
// and ends the key.
void Assembler::place(KeyContext& key, const Value& value) {
  if (key.state == KeyState::kNone) return;
  if (key.state == KeyState::kAwaitValue) {
    if (&key == &top_key_) {
      rules_.place(current_, key.start, value, Walk::kPair);
    } else if (!groups_.empty()) {
      // An inline table's key. (The only other context is a header's,
      // which no value follows: the grammar pass closes a header first.)
      rules_.place(groups_.back().table, key.start, value, Walk::kInlinePair);
    }
  }
  parts_.drop_from(key.start);
  key.state = KeyState::kNone;
}

void Assembler::close_group(const Event& event) {
  const bool is_array = event.kind == EventKind::kArrayClose;
  if (groups_.empty() || groups_.back().is_array != is_array) return;
  Group group = groups_.back();
  Value value;
  value.span = Span{group.begin, std::max(group.begin, event.end)};
  if (is_array) {
    value.kind = ValueKind::kArray;
    value.set_array(group.array);
    // Complete: its items move to a run of their number, and the run they
    // grew in goes to the next array (three items would otherwise hold
    // four).
    if (keep_all_) group.array->items.shrink_to_fit(document_.arena());
  } else {
    drop_key(groups_.back().key);
    // Complete now: nothing may add to it or to the tables in it any more,
    // so no rule reads its entries again; only its kind counts.
    if (keep_all_) {
      rules_.seal_inline(group.dotted_start);
      value = table_value(group.table, value.span);
    } else {
      rules_.drop_inline(group.dotted_start);
      document_.recycle_table(group.table);
      value = table_value(closed_inline_table(), value.span);
    }
  }
  groups_.pop_back();
  set_key_context();
  deliver(value);
}

Array* Assembler::dropped_array() {
  if (dropped_array_ == nullptr) dropped_array_ = document_.new_array(false);
  return dropped_array_;
}

Table* Assembler::closed_inline_table() {
  if (closed_inline_table_ == nullptr) {
    closed_inline_table_ = document_.new_table(TableOrigin::kInline);
  }
  return closed_inline_table_;
}

}  // namespace

Document assemble(std::string_view text, FaultCollector& grammar_faults,
                  FaultCollector& faults, Keep keep) {
  Assembler assembler(text, faults, keep);
  // Compiled for this receiver: each event is a direct call.
  GrammarPass<Assembler>(text, assembler, grammar_faults).run();
  return assembler.finish();
}

}  // namespace quorin
