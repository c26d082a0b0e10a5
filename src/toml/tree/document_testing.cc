// SPDX-License-Identifier: Apache-2.0
#include "toml/tree/document_testing.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorin {
namespace {

// Prints a document tree depth first as one line, keeping the open containers on a vector instead
// of the call stack. The `open` lambda writes a scalar whole, but for a table or array writes only
// the opening bracket and pushes a level. The loop in dump() works on the top level: it opens the
// next child, or, when none is left, writes the closing bracket and pops. A child that is a
// container thus becomes the top and is finished before its parent goes on.
std::string_view origin_name(TableOrigin origin) {
  switch (origin) {
    case TableOrigin::kHeader:
      return "table";
    case TableOrigin::kImplicitParent:
      return "implicit";
    case TableOrigin::kDottedKey:
      return "dotted";
    case TableOrigin::kInline:
      return "inline";
  }
  return "?";
}

void append_span(std::string& out, Span span) {
  out += '@';
  out += std::to_string(span.start);
  out += "..";
  out += std::to_string(span.end);
}

}  // namespace

std::string dump(const Document& document, std::string_view text,
                 bool with_spans) {
  // One level per open table or array; `next` is the entry or item to print
  // next.
  struct Level {
    const Value* value;
    std::size_t next;
  };
  std::string out;
  std::vector<Level> levels;

  // Prints a scalar whole, or opens a container and pushes its level.
  auto open = [&](const Value& value, bool is_root) {
    switch (value.kind) {
      case ValueKind::kString:
        out += "str(";
        out += value.text();
        out += ')';
        break;
      case ValueKind::kInteger:
        out += "int";
        if (value.radix() != 10) out += std::to_string(value.radix());
        out += '(';
        out += value.text();
        out += ')';
        break;
      case ValueKind::kFloat:
        out += "float(";
        out += value.text();
        out += ')';
        break;
      case ValueKind::kBoolean:
        out += value.boolean ? "bool(true)" : "bool(false)";
        break;
      case ValueKind::kDateTime:
        out += "datetime(";
        out += text_of(text, value.span);
        out += ')';
        break;
      case ValueKind::kTable:
        // A table value with no table behind it prints as a marker and pushes no level, so the
        // loop can use the pointer of each level unchecked.
        if (value.table() == nullptr) {
          out += "table?";
          break;
        }
        if (!is_root) out += origin_name(value.table()->origin());
        out += '{';
        levels.push_back(Level{&value, 0});
        // Returns past the span below: a container's span comes after its closing bracket, and the
        // loop writes it there.
        return;
      case ValueKind::kArray:
        if (value.array() == nullptr) {
          out += "array?";
          break;
        }
        out += value.array()->of_tables() ? "[[" : "[";
        levels.push_back(Level{&value, 0});
        return;
    }
    if (with_spans) append_span(out, value.span);
  };

  open(document.root(), true);
  while (!levels.empty()) {
    Level& level = levels.back();
    const Value& value = *level.value;
    if (value.kind == ValueKind::kTable) {
      const std::span<const Entry> entries = value.table()->entries();
      if (level.next < entries.size()) {
        const Entry& entry = entries[level.next];
        // The index moves on before `open` can push a level and reallocate the vector. Its old
        // value decides the separator: 0 for the first entry, which gets no space.
        if (level.next++ > 0) out += ' ';
        out += entry.key(document.arena());
        if (with_spans) {
          append_span(out, value.table()->key_span(entry, document.arena()));
        }
        out += '=';
        open(entry.value, false);  // may invalidate `level`
        continue;
      }
      out += '}';
    } else {
      const auto& items = value.array()->items;
      if (level.next < items.size()) {
        if (level.next++ > 0) out += ' ';
        // The item is looked up before the call, and `level` is not read again after it, as the
        // push may have moved it.
        open(items[level.next - 1], false);
        continue;
      }
      out += value.array()->of_tables() ? "]]" : "]";
    }
    if (with_spans) append_span(out, value.span);
    levels.pop_back();
  }
  return out;
}

}  // namespace quorin
