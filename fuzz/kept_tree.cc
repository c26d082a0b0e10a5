// SPDX-License-Identifier: Apache-2.0
// The tree the tool reads (Keep::kTables) against the whole tree read from
// the same text: the same fault, or the same tables, keys and values
// wherever the tool's tree keeps them. The tool's tree makes the table of
// a closed inline table again for the next one, so a key left behind
// would show here as a duplicate the whole tree does not see.
#include <string>
#include <string_view>

#include "checks.h"
#include "invariant.h"
#include "toml/reader.h"

namespace quorin::fuzz {
namespace {

std::string fault_line(const ConfigParseError& fault) {
  std::string line = fault.message();
  if (fault.span()) {
    line += " @" + std::to_string(fault.span()->start) + ".." +
            std::to_string(fault.span()->end);
  }
  return line;
}

// Every key and value, by kind and span, with a scalar's text; a static
// array and an inline table by their kind and span alone, which is all
// the tool's tree keeps of them. Depth is bounded by the key parts of a
// header and a dotted key below it.
// NOLINTNEXTLINE(misc-no-recursion)
void outline(const Value& value, const Arena& arena, std::string& out) {
  out += std::to_string(static_cast<int>(value.kind)) + "@" +
         std::to_string(value.span.start) + ".." +
         std::to_string(value.span.end);
  if (value.kind == ValueKind::kTable) {
    const Table& table = *value.table();
    out += "/" + std::to_string(static_cast<int>(table.origin()));
    if (table.origin() == TableOrigin::kInline) return;
    out += "{";
    for (const Entry& entry : table.entries()) {
      out += std::string(entry.key(arena)) + "=";
      outline(entry.value, arena, out);
      out += ",";
    }
    out += "}";
  } else if (value.kind == ValueKind::kArray) {
    if (!value.array()->of_tables()) return;
    out += "[";
    for (const Value& item : value.array()->items) {
      outline(item, arena, out);
      out += ",";
    }
    out += "]";
  } else {
    out += "'" + std::string(value.text()) + (value.overflows ? "'!" : "'");
  }
}

}  // namespace

void check_kept_tree(std::string_view text) {
  const auto shared = held(text);
  const auto whole = read_toml(shared, Keep::kEverything);
  const auto tables = read_toml(shared, Keep::kTables);
  if (!whole || !tables) {
    require(!whole && !tables, "the tool's tree and the whole tree differ",
            text,
            show_pair("whole", whole ? "read" : fault_line(whole.error()),
                      "tables", tables ? "read" : fault_line(tables.error())));
    require(fault_line(whole.error()) == fault_line(tables.error()),
            "the tool's tree and the whole tree differ", text,
            show_pair("whole", fault_line(whole.error()), "tables",
                      fault_line(tables.error())));
    return;
  }
  std::string want;
  std::string got;
  outline(whole->root(), whole->arena(), want);
  outline(tables->root(), tables->arena(), got);
  require(want == got, "the tool's tree and the whole tree differ", text,
          show_pair("whole", want, "tables", got));
}

}  // namespace quorin::fuzz
